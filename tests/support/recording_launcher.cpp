// SPDX-License-Identifier: MIT
#include "support/recording_launcher.h"

#include <QFile>

RecordingLauncher::RecordingLauncher(int runSeconds) : m_oldPath(qgetenv("PATH"))
{
    const QString script = m_dir.filePath(QStringLiteral("xdg-open"));
    QFile file(script);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("RecordingLauncher: cannot write the script");
    // Arguments are separated by a unit separator, starts by a newline.
    file.write(
        "#!/bin/sh\nlog=\"$(dirname \"$0\")/invocations\"\n"
        "first=1; for a in \"$@\"; do [ $first = 1 ] || printf '\\037' >> \"$log\"; first=0; "
        "printf '%s' \"$a\" >> \"$log\"; done; printf '\\n' >> \"$log\"\n");
    if (runSeconds > 0)
        file.write("sleep " + QByteArray::number(runSeconds) + "\n: > \"$(dirname \"$0\")/ended\"\n");
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("PATH", QFile::encodeName(m_dir.path()) + ':' + m_oldPath);
}

RecordingLauncher::~RecordingLauncher() { qputenv("PATH", m_oldPath); }

QList<QStringList> RecordingLauncher::invocations() const
{
    QFile file(m_dir.filePath(QStringLiteral("invocations")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QStringList> result;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray& line : lines) {
        if (!line.isEmpty())
            result.append(QString::fromUtf8(line).split(QChar(0x1f)));
    }
    return result;
}

bool RecordingLauncher::anyEnded() const { return QFile::exists(m_dir.filePath(QStringLiteral("ended"))); }

QStringList RecordingLauncher::urls() const
{
    QStringList result;
    const QList<QStringList> all = invocations();
    for (const QStringList& arguments : all)
        result.append(arguments.value(0));
    return result;
}
