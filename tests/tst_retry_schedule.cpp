// SPDX-License-Identifier: MIT
// The retry schedule of a failed page, on a clock the test moves by hand.
#include "web/retry_schedule.h"

#include <QTest>

#include <optional>

using tivora::web::RetrySchedule;
using Action = RetrySchedule::Action;

namespace {

struct FakeClock {
    qint64 now = 100000;
    RetrySchedule::Clock clock()
    {
        return [this] { return now; };
    }
};

// Moves the clock to the next due action and takes it; nullopt when nothing is pending.
std::optional<std::pair<qint64, Action>> advanceToNext(FakeClock& clock, RetrySchedule& schedule)
{
    const qint64 at = schedule.nextDueAt();
    if (at < 0)
        return std::nullopt;
    clock.now = std::max(clock.now, at);
    return std::pair{clock.now, schedule.takeDue()};
}

}  // namespace

class RetryScheduleTest final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void failures_areRetriedAfterOneFiveThenEveryThirtySeconds()
    {
        FakeClock clock;
        RetrySchedule schedule(clock.clock());
        QCOMPARE(schedule.nextDueAt(), -1);
        QList<qint64> waits;
        for (int i = 0; i < 5; ++i) {
            const qint64 failedAt = clock.now;
            schedule.loadFailed();
            std::optional<std::pair<qint64, Action>> next;
            do
                next = advanceToNext(clock, schedule);
            while (next && next->second == Action::Probe);
            QVERIFY(next);
            QCOMPARE(next->second, Action::Reload);
            waits.append(next->first - failedAt);
        }
        QCOMPARE(waits, (QList<qint64>{1000, 5000, 30000, 30000, 30000}));
    }

    void longWaits_areFilledWithProbesEveryFiveSeconds_shortOnesAreNot()
    {
        FakeClock clock;
        RetrySchedule schedule(clock.clock());
        schedule.loadFailed();  // 1 s
        QCOMPARE(advanceToNext(clock, schedule)->second, Action::Reload);
        schedule.loadFailed();  // 5 s
        QCOMPARE(advanceToNext(clock, schedule)->second, Action::Reload);
        const qint64 failedAt = clock.now;
        schedule.loadFailed();  // 30 s
        QList<qint64> probes;
        std::optional<std::pair<qint64, Action>> next;
        while ((next = advanceToNext(clock, schedule)) && next->second == Action::Probe)
            probes.append(next->first - failedAt);
        QCOMPARE(probes, (QList<qint64>{5000, 10000, 15000, 20000, 25000}));
        QCOMPARE(next->first - failedAt, 30000);
        QCOMPARE(next->second, Action::Reload);
        QCOMPARE(schedule.nextDueAt(), -1);  // until the reload's outcome is known
    }

    void anAnsweredProbe_makesTheReloadDueAtOnce()
    {
        FakeClock clock;
        RetrySchedule schedule(clock.clock());
        for (int i = 0; i < 3; ++i) {
            schedule.loadFailed();
            if (i < 2)
                advanceToNext(clock, schedule);
        }
        QCOMPARE(advanceToNext(clock, schedule)->second, Action::Probe);
        clock.now += 40;  // the probe's answer
        schedule.reloadNow();
        QCOMPARE(schedule.nextDueAt(), clock.now);
        QCOMPARE(schedule.takeDue(), Action::Reload);
        QCOMPARE(schedule.takeDue(), Action::None);
    }

    // A site whose HEAD works while its GET fails: each step of the backoff brings its reload
    // forward once for an answered probe, and then keeps its own reload, without more probes.
    void anAnsweredProbe_bringsTheReloadForwardOncePerStep()
    {
        FakeClock clock;
        RetrySchedule schedule(clock.clock());
        const qint64 start = clock.now;
        int reloads = 0, probes = 0;
        schedule.loadFailed();
        while (clock.now - start < 300000) {
            const auto next = advanceToNext(clock, schedule);
            QVERIFY(next);
            if (next->second == Action::Probe) {
                ++probes;
                clock.now += 40;
                schedule.siteAnswered();
                continue;
            }
            ++reloads;
            clock.now += 40;
            schedule.loadFailed();
        }
        // After the quick first tries, two reloads in each 30-second step: the early and its own.
        QVERIFY2(reloads <= 2 + 2 * (300 / 30 + 1), qPrintable(QString::number(reloads)));
        QVERIFY2(probes <= 300 / 30 + 1, qPrintable(QString::number(probes)));
        QVERIFY(reloads >= 2 + 300 / 30);
    }

    void anAnswerAfterTheEarlyReload_changesNothingUntilTheNextStep()
    {
        FakeClock clock;
        RetrySchedule schedule(clock.clock());
        for (int i = 0; i < 3; ++i) {
            schedule.loadFailed();
            if (i < 2)
                advanceToNext(clock, schedule);
        }
        const qint64 stepReload = schedule.nextDueAt() - 5000 + 30000;  // the third wait is 30 s
        QCOMPARE(advanceToNext(clock, schedule)->second, Action::Probe);
        QVERIFY(schedule.siteAnswered());
        QCOMPARE(schedule.takeDue(), Action::Reload);
        schedule.loadFailed();  // the early reload failed too
        QCOMPARE(schedule.nextDueAt(), stepReload);
        QVERIFY(!schedule.siteAnswered());
        QCOMPARE(schedule.nextDueAt(), stepReload);
        QCOMPARE(advanceToNext(clock, schedule)->second, Action::Reload);
        schedule.loadFailed();  // the next step: one early reload again
        QCOMPARE(advanceToNext(clock, schedule)->second, Action::Probe);
        QVERIFY(schedule.siteAnswered());
        QCOMPARE(schedule.nextDueAt(), clock.now);
    }

    void stalledMedia_isReloadedAtOnceFirst_thenByTheBackoff()
    {
        FakeClock clock;
        RetrySchedule schedule(clock.clock());
        QList<qint64> waits;
        for (int i = 0; i < 4; ++i) {
            const qint64 stalledAt = clock.now;
            schedule.mediaStalled();
            const auto next = advanceToNext(clock, schedule);
            QCOMPARE(next->second, Action::Reload);
            waits.append(next->first - stalledAt);
            clock.now += 12000;  // played for a moment, then stalled again
        }
        QCOMPARE(waits, (QList<qint64>{0, 1000, 5000, 30000}));
    }

    void reset_forgetsThePendingReload_andTheBackoff()
    {
        FakeClock clock;
        RetrySchedule schedule(clock.clock());
        schedule.loadFailed();
        advanceToNext(clock, schedule);
        schedule.loadFailed();
        QVERIFY(schedule.isReloadPending());
        schedule.reset();
        QCOMPARE(schedule.nextDueAt(), -1);
        clock.now += 60000;
        QCOMPARE(schedule.takeDue(), Action::None);
        schedule.loadFailed();
        QCOMPARE(schedule.nextDueAt() - clock.now, 1000);
    }

    // A long outage: after the two quick tries, never more than one request (a reload or a probe)
    // in any five seconds; once the site answers, the page is reloaded within one probe interval.
    void aLongOutage_makesAtMostOneRequestEveryFiveSeconds_andEndsWithinFiveSecondsOfTheReturn_data()
    {
        QTest::addColumn<qint64>("outageMs");
        QTest::newRow("5 s") << qint64(5000);
        QTest::newRow("60 s") << qint64(60000);
        QTest::newRow("5 min") << qint64(300000);
        QTest::newRow("2 h") << qint64(7200000);
    }
    void aLongOutage_makesAtMostOneRequestEveryFiveSeconds_andEndsWithinFiveSecondsOfTheReturn()
    {
        QFETCH(qint64, outageMs);
        FakeClock clock;
        const qint64 start = clock.now;
        const qint64 back = start + outageMs;
        RetrySchedule schedule(clock.clock());
        schedule.loadFailed();
        QList<qint64> requests;
        qint64 reloadedAt = -1;
        while (reloadedAt < 0) {
            const auto next = advanceToNext(clock, schedule);
            QVERIFY(next);
            requests.append(next->first);
            const bool up = next->first >= back;
            if (next->second == Action::Reload) {
                if (up)
                    reloadedAt = next->first;
                else
                    schedule.loadFailed();
            } else if (up) {
                schedule.reloadNow();
            }
        }
        QVERIFY2(reloadedAt - back <= 5000, qPrintable(QString::number(reloadedAt - back)));
        for (qsizetype i = 1; i < requests.size(); ++i) {
            if (requests.at(i - 1) - start >= 6000)
                QVERIFY2(requests.at(i) - requests.at(i - 1) >= 5000 || requests.at(i) >= back,
                         qPrintable(QStringLiteral("requests at %1 and %2 ms")
                                        .arg(requests.at(i - 1) - start)
                                        .arg(requests.at(i) - start)));
        }
    }
};

QTEST_GUILESS_MAIN(RetryScheduleTest)
#include "tst_retry_schedule.moc"
