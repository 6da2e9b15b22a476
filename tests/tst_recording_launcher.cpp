// SPDX-License-Identifier: MIT
// The recording desktop browser the other tests rely on: what it writes down must be exactly what
// each start was given, however many start at once, and nothing of it may outlive the recorder.
#include "support/recording_launcher.h"

#include <QFile>
#include <QProcess>
#include <QTest>

namespace {

// Alive, not merely waiting to be reaped (by whatever process adopted it).
bool isRunning(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    return line.mid(line.lastIndexOf(')') + 2, 1) != "Z";
}

}  // namespace

class RecordingLauncherTest final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void startsAtTheSameMoment_areRecordedWhole()
    {
        RecordingLauncher launcher;
        constexpr int kStarts = 40;
        std::vector<std::unique_ptr<QProcess>> starts;
        QList<QStringList> expected;
        for (int i = 0; i < kStarts; ++i) {
            // Many arguments each, so that the starts overlap while writing them down.
            QStringList arguments{QStringLiteral("http://127.0.0.1/%1").arg(i)};
            for (int j = 0; j < 20; ++j)
                arguments.append(QStringLiteral("argument %1 of start %2").arg(j).arg(i));
            expected.append(arguments);
            auto& start = starts.emplace_back(std::make_unique<QProcess>());
            start->start(QStringLiteral("xdg-open"), arguments);
        }
        for (const auto& start : starts) {
            QVERIFY(start->waitForFinished(30000));
            QCOMPARE(start->exitCode(), 0);
        }
        QList<QStringList> recorded = launcher.invocations();
        std::sort(recorded.begin(), recorded.end());
        std::sort(expected.begin(), expected.end());
        QCOMPARE(recorded, expected);
    }

    void aStartStillRunning_endsWithTheRecorder()
    {
        qint64 pid = 0;
        {
            RecordingLauncher launcher(60);
            QVERIFY(QProcess::startDetached(QStringLiteral("xdg-open"), {QStringLiteral("http://127.0.0.1/")},
                                            QString(), &pid));
            QTRY_COMPARE(launcher.urls(), QStringList{QStringLiteral("http://127.0.0.1/")});
            QVERIFY(!launcher.anyEnded());
            QVERIFY(isRunning(pid));
        }
        // Its record is closed once the recorder has gone; the process itself ends a moment later.
        QTRY_VERIFY_WITH_TIMEOUT(!isRunning(pid), 5000);
    }

    void aStartThatRanItsTime_saysSo()
    {
        RecordingLauncher launcher(1);
        QVERIFY(QProcess::startDetached(QStringLiteral("xdg-open"), {QStringLiteral("http://127.0.0.1/")}));
        QTRY_COMPARE(launcher.urls().size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(launcher.anyEnded(), 20000);
    }
};

QTEST_GUILESS_MAIN(RecordingLauncherTest)
#include "tst_recording_launcher.moc"
