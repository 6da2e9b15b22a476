// SPDX-License-Identifier: MIT
#include "support/recording_launcher.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

#include <csignal>

RecordingLauncher::RecordingLauncher(int runSeconds) : m_oldPath(qgetenv("PATH"))
{
    const QString script = m_dir.filePath(QStringLiteral("xdg-open"));
    QFile file(script);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("RecordingLauncher: cannot write the script");
    file.write("#!/bin/sh\ndir=\"$(dirname \"$0\")\"; log=\"$dir/invocations\"\n");
    // A running start names itself in running.PID until it ends, so that the destructor can end it
    // before the folder goes; one that ran its time says so in the file "ended".
    if (runSeconds > 0)
        file.write(
            "echo > \"$dir/running.$$\"\ntrap 'kill $child 2>/dev/null; rm -f \"$dir/running.$$\"; exit 0' TERM\n");
    // Arguments are separated by a unit separator, starts by a newline. A start writes its record
    // under a lock, so that two starts at the same moment cannot interleave their arguments.
    file.write(
        "{ flock 9; first=1; for a in \"$@\"; do [ $first = 1 ] || printf '\\037' >> \"$log\"; first=0; "
        "printf '%s' \"$a\" >> \"$log\"; done; printf '\\n' >> \"$log\"; } 9> \"$dir/lock\"\n");
    if (runSeconds > 0)
        file.write("sleep " + QByteArray::number(runSeconds) +
                   " & child=$!\nwait $child && : > \"$dir/ended\"\nrm -f \"$dir/running.$$\"\n");
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("PATH", QFile::encodeName(m_dir.path()) + ':' + m_oldPath);
}

RecordingLauncher::~RecordingLauncher()
{
    qputenv("PATH", m_oldPath);
    // Starts still running would write into the folder after it has gone.
    const QDir dir(m_dir.path());
    const QStringList running = dir.entryList({QStringLiteral("running.*")}, QDir::Files);
    for (const QString& name : running) {
        const pid_t pid = name.section(QLatin1Char('.'), 1).toInt();
        if (pid > 0)
            ::kill(pid, SIGTERM);
    }
    const QDeadlineTimer deadline(5000);
    while (!dir.entryList({QStringLiteral("running.*")}, QDir::Files).isEmpty() && !deadline.hasExpired())
        QThread::msleep(10);
}

QList<QStringList> RecordingLauncher::invocations() const
{
    QFile file(m_dir.filePath(QStringLiteral("invocations")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QStringList> result;
    QList<QByteArray> lines = file.readAll().split('\n');
    lines.removeLast();  // empty, or a record still being written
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
