// SPDX-License-Identifier: MIT
#include "web/load_recovery.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

#include <algorithm>
#include <array>

namespace tivora::web {

namespace {

// Chromium's net error numbers of a site that could not be reached (for now): refused, reset,
// closed, failed, timed out, unreachable, name not resolved, empty response, network changed,
// disconnected.
constexpr std::array kNetworkErrors{-7, -21, -100, -101, -102, -104, -105, -106, -109, -118, -137, -324};

bool isGatewayStatus(int status) { return status == 502 || status == 503 || status == 504; }

QString newNonce()
{
    std::array<quint32, 4> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    QString nonce;
    for (quint32 word : words)
        nonce += QStringLiteral("%1").arg(word, 8, 16, QChar(u'0'));
    return nonce;
}

// Runs in an isolated world of every frame: the page can neither read the nonce nor reach this
// world's timers, console or DOM wrappers, so it can neither fake the reports nor silence them.
// A medium counts as stalled when it has played in this document, is neither paused nor ended,
// and its position has not moved for the whole window.
QString mediaWatcherSource(const QString& nonce, int stallWindowMs)
{
    return QStringLiteral(R"JS((function () {
  "use strict";
  const nonce = "%1", windowMs = %2;
  const seen = new WeakMap();
  let reportedPlaying = false, reportedStall = false;
  setInterval(function () {
    const now = performance.now();
    let stalled = false;
    for (const media of document.querySelectorAll("video, audio")) {
      const t = media.currentTime;
      let state = seen.get(media);
      if (!state) {
        seen.set(media, { t: t, at: now, played: false });
        continue;
      }
      if (media.paused || media.ended || t !== state.t) {
        if (!media.paused && t !== state.t) {
          state.played = true;
          if (!reportedPlaying) {
            reportedPlaying = true;
            console.info(nonce + " playing");
          }
        }
        state.t = t;
        state.at = now;
      } else if (state.played && now - state.at >= windowMs) {
        stalled = true;
      }
    }
    if (stalled && !reportedStall)
      console.info(nonce + " stalled");
    reportedStall = stalled;
  }, 1000);
})();)JS")
        .arg(nonce)
        .arg(stallWindowMs);
}

}  // namespace

LoadRecovery::LoadRecovery(QWebEnginePage* page, Hooks hooks, Options options, QObject* parent,
                           RetrySchedule::Clock clock)
    : QObject(parent ? parent : page),
      m_page(page),
      m_hooks(std::move(hooks)),
      m_options(std::move(options)),
      m_schedule(std::move(clock), m_options.policy),
      m_nonce(newNonce())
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
    connect(page, &QWebEnginePage::loadingChanged, this, &LoadRecovery::onLoadingChanged);
    if (m_options.watchMedia)
        installMediaWatcher();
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

void LoadRecovery::installMediaWatcher()
{
    QWebEngineScript script;
    script.setName(QStringLiteral("tivora-media-watcher"));
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setRunsOnSubFrames(true);
    script.setSourceCode(mediaWatcherSource(m_nonce, m_options.stallWindowMs));
    m_page->scripts().insert(script);
}

bool LoadRecovery::takeConsoleMessage(const QString& message)
{
    if (message.size() <= m_nonce.size() || !message.startsWith(m_nonce) || message.at(m_nonce.size()) != u' ')
        return false;
    const QStringView what = QStringView(message).mid(m_nonce.size() + 1);
    if (what == u"stalled")
        onMediaStalled();
    else if (what == u"playing")
        onMediaPlaying();
    return true;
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
    if (m_probe)
        m_probe->abort();
    if (reason == Reason::MediaStalled || reason == Reason::NoPlaybackAfterStall)
        m_playbackCheck.start(m_options.stallWindowMs + 20000);
    Q_EMIT reloading(reason);
    if (m_hooks.reload)
        m_hooks.reload();
}

// A HEAD request of the failed address on a network stack of its own: no cookies, no cache, no
// credentials and no redirects, so it reveals nothing of the viewer's session and changes nothing.
void LoadRecovery::probe()
{
    if (!isRetrying())
        return;
    if (m_probe)
        m_probe->abort();
    if (!m_network) {
        m_network = new QNetworkAccessManager(this);
        m_network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    }
    QNetworkRequest request(m_failedUrl.adjusted(QUrl::RemoveFragment));
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    request.setRawHeader("Cache-Control", "no-cache");
    request.setTransferTimeout(int(std::clamp<qint64>(m_options.policy.probeIntervalMs - 500, 500, 4000)));
    Q_EMIT probing(request.url());
    QNetworkReply* reply = m_network->head(request);
    m_probe = reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onProbeFinished(reply); });
}

void LoadRecovery::onProbeFinished(QNetworkReply* reply)
{
    reply->deleteLater();
    if (reply != m_probe)
        return;
    m_probe = nullptr;
    // Any answer but a gateway's "not now" means the site is there again.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status <= 0 || isGatewayStatus(status) || !isRetrying())
        return;
    m_schedule.reloadNow();
    m_pendingReason = Reason::SiteAnswered;
    arm();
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
