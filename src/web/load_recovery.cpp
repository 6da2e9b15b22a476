// SPDX-License-Identifier: MIT
#include "web/load_recovery.h"

#include "web/main_video.h"
#include "web/site_probe.h"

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

LoadRecovery::LoadRecovery(QWebEnginePage* page, Hooks hooks, Options options, MainVideoWatcher* mainVideo,
                           QObject* parent, RetrySchedule::Clock clock)
    : QObject(parent ? parent : page),
      m_page(page),
      m_mainVideo(mainVideo),
      m_hooks(std::move(hooks)),
      m_options(std::move(options)),
      m_schedule(std::move(clock), m_options.policy)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &LoadRecovery::onDue);
    m_playbackTimer.setSingleShot(true);
    connect(&m_playbackTimer, &QTimer::timeout, this, &LoadRecovery::onPlaybackTimer);
    m_connectCheck.setInterval(kConnectCheckMs);
    connect(&m_connectCheck, &QTimer::timeout, this, &LoadRecovery::checkConnection);
    connect(page, &QWebEnginePage::loadingChanged, this, &LoadRecovery::onLoadingChanged);
    if (m_options.watchMedia && mainVideo) {
        mainVideo->setStallWindow(m_options.stallWindowMs);
        connect(mainVideo, &MainVideoWatcher::playing, this, &LoadRecovery::onMediaPlaying);
        connect(mainVideo, &MainVideoWatcher::stalled, this, [this] { onMediaStalled(Reason::MediaStalled); });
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

// The one place the state changes; what a state does not hold goes with it.
void LoadRecovery::enter(State state)
{
    m_state = state;
    if (state != State::RetryingFailure) {
        m_failedUrl.clear();
        m_connectCheck.stop();
        if (m_probe)
            m_probe->abort();
    }
    if (state != State::RecoveringStall && state != State::WaitingForPlayback)
        m_playbackTimer.stop();
    if (state == State::Idle) {
        m_recoveredUrl.clear();
        m_schedule.reset();
        m_timer.stop();
    }
}

void LoadRecovery::onLoadingChanged(const QWebEngineLoadingInfo& info)
{
    // The engine's own error page comes and goes with the failure it shows.
    if (info.isErrorPage() && info.status() != QWebEngineLoadingInfo::LoadFailedStatus)
        return;
    switch (info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
        // The page went elsewhere (a link on a portal's error page, an off-air page, Back): what
        // was recovered is not shown any more.
        if ((m_state == State::RetryingFailure && info.url() != m_failedUrl) ||
            (m_recoveredUrl.isValid() && info.url() != m_recoveredUrl))
            enter(State::Idle);
        break;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
        if (m_state == State::RetryingFailure && !m_recoveredUrl.isValid()) {
            enter(State::Idle);
        } else if (m_state == State::RetryingFailure ||
                   (m_state == State::RecoveringStall && !m_schedule.isReloadPending())) {
            enter(State::WaitingForPlayback);
            m_playbackTimer.start(m_options.stallWindowMs + m_options.playbackGraceMs);
        }
        break;
    case QWebEngineLoadingInfo::LoadFailedStatus:
        if (!isRecoverable(info)) {
            enter(State::Idle);
            break;
        }
        enter(State::RetryingFailure);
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

void LoadRecovery::userNavigated() { enter(State::Idle); }

void LoadRecovery::networkCameBack()
{
    if (m_state != State::RetryingFailure)
        return;
    m_schedule.reloadNow();
    m_pendingReason = Reason::NetworkBack;
    arm();
}

void LoadRecovery::wokeFromSleep()
{
    if (m_schedule.isReloadPending()) {
        m_schedule.reloadNow();
        m_pendingReason = Reason::Woke;
        arm();
    } else if (m_options.reloadOnWake ||
               (m_options.watchMedia && m_mainVideo && m_mainVideo->state() != MainVideoState::None)) {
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
    // A reload whose page never loads, or plays nothing, is no recovery.
    if (m_state == State::RecoveringStall)
        m_playbackTimer.start(m_options.stallWindowMs + m_options.playbackGraceMs);
    Q_EMIT reloading(reason);
    if (m_hooks.reload)
        m_hooks.reload();
}

// Where no probe can go the engine's way (its proxy is chosen by a script), the failed page comes
// back by the backoff's reloads alone.
void LoadRecovery::probe()
{
    if (m_state != State::RetryingFailure || !SiteProbe::isPossible(m_failedUrl))
        return;
    if (m_probe)
        m_probe->abort();
    Q_EMIT probing(m_failedUrl);
    const int timeoutMs = int(std::clamp<qint64>(m_options.policy.probeIntervalMs - 500, 500, 4000));
    m_probe = new SiteProbe(
        m_failedUrl, SiteProbe::Kind::Request, timeoutMs,
        [this](int status, bool connected) { onProbeAnswered(status, connected); }, this);
}

void LoadRecovery::onProbeAnswered(int status, bool connected)
{
    m_probe = nullptr;
    m_siteRefuses = !connected;
    updateConnectionCheck();
    // Any answer but a gateway's "not now" means the site is there again.
    if (status <= 0 || isGatewayStatus(status) || m_state != State::RetryingFailure)
        return;
    if (!m_schedule.siteAnswered())
        return;
    m_pendingReason = Reason::SiteAnswered;
    arm();
}

// While the site refuses connections, no request reaches it: a connection attempt every second
// (without a request) notices its return long before the next probe, which then goes at once.
void LoadRecovery::updateConnectionCheck()
{
    if (m_state == State::RetryingFailure && m_siteRefuses && SiteProbe::isPossible(m_failedUrl)) {
        if (!m_connectCheck.isActive())
            m_connectCheck.start();
    } else {
        m_connectCheck.stop();
    }
}

void LoadRecovery::checkConnection()
{
    if (m_probe || m_state != State::RetryingFailure)
        return;
    m_probe = new SiteProbe(
        m_failedUrl, SiteProbe::Kind::ConnectOnly, kConnectCheckMs - 100,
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

void LoadRecovery::onMediaStalled(Reason reason)
{
    if (!m_options.watchMedia || (m_state != State::Idle && m_state != State::WaitingForPlayback) || !m_page)
        return;
    if (m_state == State::Idle)
        m_recoveredUrl = m_page->url();
    m_stateBeforeStall = m_state;
    m_scheduleBeforeStall = m_schedule;
    enter(State::RecoveringStall);
    m_playbackTimer.stop();  // until the reload is on its way
    m_schedule.mediaStalled();
    m_pendingReason = reason;
    arm();
}

void LoadRecovery::onMediaPlaying()
{
    if (m_state == State::RecoveringStall && m_schedule.isReloadPending()) {
        // It came back by itself: the reload would only interrupt it. The stall did not happen,
        // and the backoff stays at the step it had reached.
        m_timer.stop();
        m_schedule = m_scheduleBeforeStall;
        enter(m_stateBeforeStall);
    }
    if (m_state == State::WaitingForPlayback)
        m_playbackTimer.start(m_options.steadyPlaybackMs);
}

// After a stall's reload: a main video that played (and plays on, or was paused) has recovered;
// one that never played is stalled again.
void LoadRecovery::onPlaybackTimer()
{
    if (m_state == State::WaitingForPlayback && m_mainVideo && m_mainVideo->state() != MainVideoState::None &&
        !m_mainVideo->isStalled()) {
        enter(State::Idle);
        return;
    }
    if (m_state == State::RecoveringStall)
        enter(State::WaitingForPlayback);  // the reload never loaded: as if it had, with no playback
    onMediaStalled(Reason::NoPlaybackAfterStall);
}

}  // namespace tivora::web
