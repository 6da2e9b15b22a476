// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Puts a recording xdg-open first on PATH for its lifetime: each start of the desktop browser is
// written down with its full argument list instead of opening anything. With `runSeconds`, each
// start then keeps running that long, as a browser does, and notes when it has ended.
class RecordingLauncher final {
public:
    explicit RecordingLauncher(int runSeconds = 0);
    ~RecordingLauncher();
    Q_DISABLE_COPY_MOVE(RecordingLauncher)

    // One entry per start, each the list of arguments it was given.
    QList<QStringList> invocations() const;
    // The first argument of each start.
    QStringList urls() const;
    // Whether any start has ended (only noted with `runSeconds`).
    bool anyEnded() const;

private:
    QTemporaryDir m_dir;
    QByteArray m_oldPath;
};
