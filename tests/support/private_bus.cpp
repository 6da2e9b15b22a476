// SPDX-License-Identifier: MIT
#include "support/private_bus.h"

#include <QStandardPaths>
#include <QTest>

namespace tivora::test {

// Runs dbus-daemon as a child process and keeps the address it prints. start() returns an empty
// string once that line is read, so address() can be used from then on; stop() does nothing when
// no daemon runs, so the destructor may always call it.
PrivateBus::~PrivateBus() { stop(); }

QString PrivateBus::start()
{
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty())
        return QStringLiteral("dbus-daemon is not installed (TEST_PACKAGES in scripts/common.sh)");
    // With --nofork the daemon stays this QProcess's own child, which stop() can terminate.
    m_daemon.start(daemon,
                   {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
    if (!m_daemon.waitForStarted())
        return QStringLiteral("dbus-daemon did not start: ") + m_daemon.errorString();
    if (!QTest::qWaitFor([this] { return m_daemon.canReadLine(); }))
        return QStringLiteral("dbus-daemon printed no address");
    m_address = QString::fromUtf8(m_daemon.readLine().trimmed());
    return QString();
}

void PrivateBus::stop()
{
    if (m_daemon.state() == QProcess::NotRunning)
        return;
    m_daemon.terminate();
    m_daemon.waitForFinished();
}

}  // namespace tivora::test
