// SPDX-License-Identifier: MIT
#pragma once

#include <QProcess>
#include <QString>

namespace tivora::test {

// A D-Bus daemon of the test's own (dbus-daemon --session), stopped with the fixture. The test
// points the bus it stands in for at address() through the environment variable that names it.
class PrivateBus final {
public:
    PrivateBus() = default;
    ~PrivateBus();
    Q_DISABLE_COPY_MOVE(PrivateBus)

    // Starts the daemon and reads its address: empty when it runs, else what went wrong.
    QString start();
    void stop();

    QString address() const { return m_address; }

private:
    QProcess m_daemon;
    QString m_address;
};

}  // namespace tivora::test
