// SPDX-License-Identifier: MIT
// Waking from sleep, as the login manager announces it on the system bus: here a private bus that
// DBUS_SYSTEM_BUS_ADDRESS names, with this test standing in for the login manager.
#include "web/system_events.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

using tivora::web::SystemEvents;

namespace {

QDBusMessage prepareForSleep(bool start)
{
    QDBusMessage signal =
        QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                   QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"));
    signal << start;
    return signal;
}

}  // namespace

class SystemEventsTest final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
            QFAIL("dbus-daemon is not installed (TEST_PACKAGES in scripts/common.sh)");
        m_bus.start(daemon,
                    {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        QVERIFY(m_bus.waitForStarted());
        QTRY_VERIFY(m_bus.canReadLine());
        m_address = QString::fromUtf8(m_bus.readLine().trimmed());
        // Read when the program first reaches for the system bus, which is below.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_address.toUtf8());
    }

    void cleanupTestCase()
    {
        m_bus.terminate();
        m_bus.waitForFinished();
    }

    void wakingIsHeard_goingToSleepAndOtherSendersAreNot()
    {
        QDBusConnection login1 = QDBusConnection::connectToBus(m_address, QStringLiteral("login1"));
        QDBusConnection impostor = QDBusConnection::connectToBus(m_address, QStringLiteral("impostor"));
        QVERIFY(login1.isConnected() && impostor.isConnected());
        QVERIFY(login1.registerService(QStringLiteral("org.freedesktop.login1")));

        SystemEvents events;
        QVERIFY(events.watchesSleep());
        QSignalSpy woke(&events, &SystemEvents::wokeFromSleep);

        QVERIFY(login1.send(prepareForSleep(true)));
        QVERIFY(impostor.send(prepareForSleep(false)));
        QTest::qWait(500);
        QCOMPARE(woke.size(), 0);

        QVERIFY(login1.send(prepareForSleep(false)));
        QTRY_COMPARE(woke.size(), 1);
        QTest::qWait(300);
        QCOMPARE(woke.size(), 1);
    }

private:
    QProcess m_bus;
    QString m_address;
};

QTEST_GUILESS_MAIN(SystemEventsTest)
#include "tst_system_events.moc"
