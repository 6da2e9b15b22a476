// SPDX-License-Identifier: MIT
#include "support/test_media.h"

#include <QProcess>
#include <QStandardPaths>

// Runs ffmpeg to its end and turns each failure into a message: not installed, not finished within
// two minutes, or ended by a crash or a non-zero code.
QString makeTestMedia(const QString& folder, const QStringList& arguments)
{
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty())
        return QStringLiteral("ffmpeg is not installed (TEST_PACKAGES in scripts/common.sh)");
    QProcess process;
    process.setWorkingDirectory(folder);
    // ffmpeg reports errors on standard error; merged, they are in what readAll() returns below.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(ffmpeg, QStringList{QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                                      QStringLiteral("-y")} +
                              arguments);
    if (!process.waitForFinished(120000))
        return QStringLiteral("ffmpeg did not finish: %1").arg(arguments.join(u' '));
    // The message names the last argument as the output; with no arguments, value(-1) gives an
    // empty string.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QStringLiteral("ffmpeg could not make %1: %2")
            .arg(arguments.value(arguments.size() - 1), QString::fromUtf8(process.readAll()));
    return {};
}
