// SPDX-License-Identifier: MIT
#include "support/process_memory.h"

#include <QDir>
#include <QFile>
#include <QHash>

namespace {

// Adds up one field of smaps_rollup over a process and its descendants. processTreeKiB() first
// maps parents to children from the numeric folders of /proc, then walks down from the root and
// sums what rollupKiB() reads for each process. A process whose file cannot be opened adds 0.
qint64 rollupKiB(qint64 pid, const QByteArray& field)
{
    QFile file(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray& line : lines) {
        // For "Pss:   1234 kB" the rest after the field name trims to "1234 kB", whose first word
        // is the number.
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

qint64 parentOf(const QString& pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = file.readAll();
    // The command name may hold blanks: the fields after it follow its closing parenthesis.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    // In "7 (a b) S 3 ..." the fields after the parenthesis are "S" and "3", so index 1 is the
    // parent, 3.
    return fields.value(1).toLongLong();
}

qint64 processTreeKiB(qint64 root, const QByteArray& field)
{
    QMultiHash<qint64, qint64> children;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (isPid)
            children.insert(parentOf(entry), pid);
    }
    qint64 total = 0;
    QList<qint64> pending{root};
    while (!pending.isEmpty()) {
        const qint64 pid = pending.takeLast();
        total += rollupKiB(pid, field);
        pending.append(children.values(pid));
    }
    return total;
}

}  // namespace

qint64 processTreePssKiB(qint64 pid) { return processTreeKiB(pid, "Pss:"); }

qint64 processTreePrivateDirtyKiB(qint64 pid) { return processTreeKiB(pid, "Private_Dirty:"); }
