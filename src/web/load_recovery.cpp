// SPDX-License-Identifier: MIT
#include "web/load_recovery.h"

#include "web/main_video.h"

#include <QSslSocket>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>

#include <algorithm>
#include <array>

namespace tivora::web {

namespace {

// Chromium's net error numbers of a site that could not be reached (for now): refused, reset,
// closed, failed, timed out, unreachable, name not resolved, empty response, network changed,
// disconnected.
constexpr std::array kNetworkErrors{-7, -21, -100, -101, -102, -104, -105, -106, -109, -118, -137, -324};

// Failures in which no request reached the site: the connection was refused, or there was no
// route to it. Trying to connect again then costs the site nothing.
constexpr std::array kRefusals{-102, -106, -109};

bool isGatewayStatus(int status) { return status == 502 || status == 503 || status == 504; }

}  // namespace

// One HEAD request of an address on a connection of its own: no cookies, no cache, no credentials,
// no redirect followed, and never sent twice (QNetworkAccessManager resends a request whose
// connection closed unanswered, which doubled the probes of a site that resets connections).
// Reports the answer's HTTP status (0 when none came within the time limit) and whether a
// connection was made at all. Without a request it only connects, and reports that.
class SiteProbe final : public QObject {
public:
    SiteProbe(const QUrl& url, bool request, int timeoutMs, std::function<void(int, bool)> done, QObject* parent)
        : QObject(parent), m_done(std::move(done))
    {
        const QUrl target = url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveFragment);
        QByteArray path = target.path(QUrl::FullyEncoded).toLatin1();
        if (path.isEmpty())
            path = "/";
        if (target.hasQuery())
            path += '?' + target.query(QUrl::FullyEncoded).toLatin1();
        m_request = "HEAD " + path + " HTTP/1.1\r\nHost: " + target.authority(QUrl::FullyEncoded).toLatin1() +
                    "\r\nCache-Control: no-cache\r\nConnection: close\r\n\r\n";
        connect(&m_socket, &QSslSocket::connected, this, [this, request] {
            m_connected = true;
            if (!request)
                finish(0);
            else if (m_socket.mode() == QSslSocket::UnencryptedMode)
                m_socket.write(m_request);
        });
        connect(&m_socket, &QSslSocket::encrypted, this, [this] { m_socket.write(m_request); });
        connect(&m_socket, &QSslSocket::readyRead, this, [this] {
            m_answer += m_socket.readAll();
            if (const qsizetype end = m_answer.indexOf("\r\n"); end >= 0) {
                const QList<QByteArray> parts = m_answer.left(end).split(' ');
                finish(parts.value(0).startsWith("HTTP/") ? parts.value(1).toInt() : 0);
            }
        });
        connect(&m_socket, &QSslSocket::errorOccurred, this, [this] { finish(0); });
        connect(&m_socket, &QSslSocket::disconnected, this, [this] { finish(0); });
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, [this] { finish(0); });
        m_timer.start(timeoutMs);
        const auto port = quint16(target.port(target.scheme() == u"https" ? 443 : 80));
        if (target.scheme() == u"https" && request)
            m_socket.connectToHostEncrypted(target.host(), port);
        else
            m_socket.connectToHost(target.host(), port);
    }

    // Ends the probe without reporting.
    void abort()
    {
        m_done = nullptr;
        finish(0);
    }

private:
    void finish(int status)
    {
        m_timer.stop();
        if (auto done = std::exchange(m_done, nullptr))
            done(status, m_connected);
        if (std::exchange(m_finished, true))
            return;
        m_socket.abort();  // emits disconnected(): back here, finished
        deleteLater();
    }

    QSslSocket m_socket;
    QTimer m_timer;
    QByteArray m_request;
    QByteArray m_answer;
    std::function<void(int, bool)> m_done;
    bool m_connected = false;
    bool m_finished = false;
};

LoadRecovery::LoadRecovery(QWebEnginePage* page, Hooks hooks, Options options, MainVideoWatcher* mainVideo,
                           QObject* parent, RetrySchedule::Clock clock)
    : QObject(parent ? parent : page),
      m_page(page),
      m_hooks(std::move(hooks)),
      m_options(std::move(options)),
      m_schedule(std::move(clock), m_options.policy)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &LoadRecovery::onDue);
    m_playbackCheck.setSingleShot(true);
    connect(&m_playbackCheck, &QTimer::timeout, this, [this] {
        if (!m_recoveringStall || m_mediaPlayed || isRetrying() || m_schedule.isReloadPending())
            return;
        m_schedule.mediaStalled();
        m_pendingReason = Reason::NoPlaybackAfterStall;
        arm();
    });
    m_connectCheck.setInterval(kConnectCheckMs);
    connect(&m_connectCheck, &QTimer::timeout, this, &LoadRecovery::checkConnection);
    connect(page, &QWebEnginePage::loadingChanged, this, &LoadRecovery::onLoadingChanged);
    if (m_options.watchMedia && mainVideo) {
        mainVideo->setStallWindow(m_options.stallWindowMs);
        connect(mainVideo, &MainVideoWatcher::playing, this, &LoadRecovery::onMediaPlaying);
        connect(mainVideo, &MainVideoWatcher::stalled, this, &LoadRecovery::onMediaStalled);
    }
}

LoadRecovery::~LoadRecovery()
{
    if (m_probe)
        m_probe->abort();
}

bool LoadRecovery::isRecoverable(const QWebEngineLoadingInfo& info)
{
    switch (info.errorDomain()) {
    case QWebEngineLoadingInfo::HttpStatusCodeDomain:
        return isGatewayStatus(info.errorCode());
    case QWebEngineLoadingInfo::CertificateErrorDomain:
    case QWebEngineLoadingInfo::NoErrorDomain:
        return false;
    default:
        return std::ranges::find(kNetworkErrors, info.errorCode()) != kNetworkErrors.end();
    }
}

void LoadRecovery::onLoadingChanged(const QWebEngineLoadingInfo& info)
{
    switch (info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
        if (info.isErrorPage())
            break;
        m_mediaPlayed = false;
        m_playingSince = -1;
        // The page went elsewhere (a link on a portal's error page, say): that address is not retried.
        if (isRetrying() && info.url() != m_failedUrl)
            stopRetrying();
        break;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
        if (info.isErrorPage())
            break;
        m_failedUrl.clear();
        m_connectCheck.stop();
        if (m_probe)
            m_probe->abort();
        // After a stall the backoff goes on until the picture has moved for a while.
        if (!m_recoveringStall)
            m_schedule.reset();
        arm();
        break;
    case QWebEngineLoadingInfo::LoadFailedStatus:
        if (!isRecoverable(info)) {
            stopRetrying();
            break;
        }
        m_failedUrl = info.url();
        m_siteRefuses = std::ranges::find(kRefusals, info.errorCode()) != kRefusals.end();
        updateConnectionCheck();
        m_schedule.loadFailed();
        m_pendingReason = Reason::LoadFailed;
        arm();
        break;
    case QWebEngineLoadingInfo::LoadStoppedStatus:
        break;
    }
}

void LoadRecovery::stopRetrying()
{
    m_failedUrl.clear();
    m_connectCheck.stop();
    m_schedule.reset();
    m_timer.stop();
    m_playbackCheck.stop();
    m_recoveringStall = false;
    if (m_probe)
        m_probe->abort();
}

void LoadRecovery::userNavigated()
{
    stopRetrying();
    m_mediaPlayed = false;
    m_playingSince = -1;
}

void LoadRecovery::networkCameBack()
{
    if (!isRetrying())
        return;
    m_schedule.reloadNow();
    m_pendingReason = Reason::NetworkBack;
    arm();
}

void LoadRecovery::wokeFromSleep()
{
    if (isRetrying()) {
        m_schedule.reloadNow();
        m_pendingReason = Reason::Woke;
        arm();
    } else if (m_options.reloadOnWake || (m_options.watchMedia && m_mediaPlayed)) {
        reloadFor(Reason::Woke);
    }
}

void LoadRecovery::arm()
{
    const qint64 at = m_schedule.nextDueAt();
    if (at < 0) {
        m_timer.stop();
        return;
    }
    m_timer.start(int(std::clamp<qint64>(at - m_schedule.now(), 0, 24 * 3600 * 1000)));
}

void LoadRecovery::onDue()
{
    switch (m_schedule.takeDue()) {
    case RetrySchedule::Action::Reload:
        reloadFor(m_pendingReason);
        break;
    case RetrySchedule::Action::Probe:
        probe();
        break;
    case RetrySchedule::Action::None:
        break;
    }
    arm();
}

void LoadRecovery::reloadFor(Reason reason)
{
    // Nothing more is asked of the site until this reload's outcome is known.
    m_connectCheck.stop();
    if (m_probe)
        m_probe->abort();
    if (reason == Reason::MediaStalled || reason == Reason::NoPlaybackAfterStall)
        m_playbackCheck.start(m_options.stallWindowMs + 20000);
    Q_EMIT reloading(reason);
    if (m_hooks.reload)
        m_hooks.reload();
}

void LoadRecovery::probe()
{
    if (!isRetrying())
        return;
    if (m_probe)
        m_probe->abort();
    Q_EMIT probing(m_failedUrl);
    const int timeoutMs = int(std::clamp<qint64>(m_options.policy.probeIntervalMs - 500, 500, 4000));
    m_probe = new SiteProbe(
        m_failedUrl, true, timeoutMs, [this](int status, bool connected) { onProbeAnswered(status, connected); }, this);
}

void LoadRecovery::onProbeAnswered(int status, bool connected)
{
    m_probe = nullptr;
    m_siteRefuses = !connected;
    updateConnectionCheck();
    // Any answer but a gateway's "not now" means the site is there again.
    if (status <= 0 || isGatewayStatus(status) || !isRetrying())
        return;
    m_schedule.reloadNow();
    m_pendingReason = Reason::SiteAnswered;
    arm();
}

// While the site refuses connections, no request reaches it: a connection attempt every second
// (without a request) notices its return long before the next probe, which then goes at once.
void LoadRecovery::updateConnectionCheck()
{
    if (isRetrying() && m_siteRefuses) {
        if (!m_connectCheck.isActive())
            m_connectCheck.start();
    } else {
        m_connectCheck.stop();
    }
}

void LoadRecovery::checkConnection()
{
    if (m_probe || !isRetrying())
        return;
    m_probe = new SiteProbe(
        m_failedUrl, false, kConnectCheckMs - 100,
        [this](int, bool connected) {
            m_probe = nullptr;
            if (connected) {
                m_siteRefuses = false;
                updateConnectionCheck();
                probe();
            }
        },
        this);
}

void LoadRecovery::onMediaStalled()
{
    if (!m_options.watchMedia || isRetrying() || m_schedule.isReloadPending())
        return;
    if (m_playingSince >= 0 && m_schedule.now() - m_playingSince >= m_options.steadyPlaybackMs)
        m_schedule.reset();
    m_recoveringStall = true;
    m_playbackCheck.stop();
    m_schedule.mediaStalled();
    m_pendingReason = Reason::MediaStalled;
    arm();
}

void LoadRecovery::onMediaPlaying()
{
    m_mediaPlayed = true;
    m_playingSince = m_schedule.now();
    m_playbackCheck.stop();
}

}  // namespace tivora::web
