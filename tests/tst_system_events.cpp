// SPDX-License-Identifier: MIT
// Waking from sleep, as the login manager announces it on the system bus: here a private bus that
// DBUS_SYSTEM_BUS_ADDRESS names, with this test standing in for the login manager.
#include "support/private_bus.h"
#include "web/system_events.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QSignalSpy>
#include <QTest>

using tivora::test::PrivateBus;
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
        const QString failure = m_bus.start();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        // Read when the program first reaches for the system bus, which is below.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_bus.address().toUtf8());
    }

    void cleanupTestCase() { m_bus.stop(); }

    void wakingIsHeard_goingToSleepAndOtherSendersAreNot()
    {
        QDBusConnection login1 = QDBusConnection::connectToBus(m_bus.address(), QStringLiteral("login1"));
        QDBusConnection impostor = QDBusConnection::connectToBus(m_bus.address(), QStringLiteral("impostor"));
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
    PrivateBus m_bus;
};

QTEST_GUILESS_MAIN(SystemEventsTest)
#include "tst_system_events.moc"
