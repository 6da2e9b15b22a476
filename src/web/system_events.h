// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>

namespace tivora::web {

// What the computer tells every pane: it woke from sleep (logind's PrepareForSleep(false) on the
// system bus, whose address DBUS_SYSTEM_BUS_ADDRESS may give), and the network is reachable again
// (QNetworkInformation, where a backend loads). Going to sleep is no event: nothing is reloaded
// then, and no sleep inhibitor is taken.
class SystemEvents final : public QObject {
    Q_OBJECT
public:
    explicit SystemEvents(QObject* parent = nullptr);

    // Whether the system bus could be reached to hear of sleep.
    bool watchesSleep() const { return m_watchesSleep; }
    // Whether a network-information backend reports reachability.
    bool watchesNetwork() const { return m_watchesNetwork; }

Q_SIGNALS:
    void wokeFromSleep();
    void networkReachable();

private Q_SLOTS:
    void onPrepareForSleep(bool goingToSleep);

private:
    void watchNetwork();

    bool m_watchesSleep = false;
    bool m_watchesNetwork = false;
    bool m_offline = false;
};

}  // namespace tivora::web
