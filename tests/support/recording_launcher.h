// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Puts a recording xdg-open first on PATH for its lifetime: each start of the desktop browser is
// written down with its full argument list instead of opening anything.
class RecordingLauncher final {
public:
    RecordingLauncher();
    ~RecordingLauncher();
    Q_DISABLE_COPY_MOVE(RecordingLauncher)

    // One entry per start, each the list of arguments it was given.
    QList<QStringList> invocations() const;
    // The first argument of each start.
    QStringList urls() const;

private:
    QTemporaryDir m_dir;
    QByteArray m_oldPath;
};
