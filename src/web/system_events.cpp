// SPDX-License-Identifier: MIT
#include "web/system_events.h"

#if defined(TIVORA_HAVE_DBUS)
#include <QDBusConnection>
#include <QNetworkInformation>
#endif

namespace tivora::web {

// Built without Qt DBus, the program hears of neither: nothing is reloaded on waking, and a failed
// page waits for its next retry.
SystemEvents::SystemEvents(QObject* parent) : QObject(parent)
{
#if defined(TIVORA_HAVE_DBUS)
    QDBusConnection bus = QDBusConnection::systemBus();
    // Stays false when either step fails; && skips the subscription if the bus is not connected.
    // SLOT is matched by text at run time, so the slot's name and bool parameter must stay in step
    // with it.
    m_watchesSleep = bus.isConnected() &&
                     bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                                 QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"),
                                 this, SLOT(onPrepareForSleep(bool)));
    watchNetwork();
#endif
}

void SystemEvents::onPrepareForSleep(bool goingToSleep)
{
    if (!goingToSleep)
        Q_EMIT wokeFromSleep();
}

void SystemEvents::watchNetwork()
{
#if defined(TIVORA_HAVE_DBUS)
    if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
        return;
    QNetworkInformation* information = QNetworkInformation::instance();
    if (!information)
        return;
    m_watchesNetwork = true;
    using Reachability = QNetworkInformation::Reachability;
    // Read before any change arrives, so that a program started offline still reports the first
    // return. An Unknown start counts as online.
    m_offline = information->reachability() == Reachability::Disconnected;
    connect(information, &QNetworkInformation::reachabilityChanged, this, [this](Reachability reachability) {
        // Unknown leaves m_offline as it was: Disconnected, Unknown, Online emits once, at Online,
        // while Online, Unknown, Online emits nothing.
        if (reachability == Reachability::Unknown)
            return;
        const bool offline = reachability == Reachability::Disconnected;
        // Only the step out of Disconnected emits: Disconnected to Local does, Local to Online
        // afterwards does not.
        if (m_offline && !offline)
            Q_EMIT networkReachable();
        m_offline = offline;
    });
#endif
}

}  // namespace tivora::web
