// SPDX-License-Identifier: MIT
#pragma once

#include "web/retry_schedule.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <functional>

class QWebEngineLoadingInfo;
class QWebEnginePage;

namespace tivora::web {

class MainVideoWatcher;
class SiteProbe;

// What a pane's recovery does besides retrying failed loads.
struct LoadRecoveryOptions {
    // The playback pane: reload the page when its main video (see MainVideoWatcher) stalls.
    bool watchMedia = false;
    // Reload after the computer wakes whatever the page shows (the banner). Without it a pane
    // reloads on waking only when its page failed or played media.
    bool reloadOnWake = false;
    // How long a playing video may stand still before it counts as stalled.
    int stallWindowMs = 10000;
    // Playback this long without a stall makes the next stall the first again.
    int steadyPlaybackMs = 60000;
    RetryPolicy policy{};
};

// Brings a pane's page back by itself: a main document that failed with a network error (or a
// 502/503/504 from its site) is retried by RetrySchedule for as long as the pane shows that
// address, with probes of the site in the long waits; optionally a video that stopped advancing
// is reloaded. A certificate error, a blocked request or a page the viewer left is never retried.
class LoadRecovery final : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        // Loads the pane's present address again (the failed one, while a failure is retried).
        std::function<void()> reload;
    };

    using Options = LoadRecoveryOptions;

    enum class Reason { LoadFailed, SiteAnswered, NetworkBack, MediaStalled, NoPlaybackAfterStall, Woke };
    Q_ENUM(Reason)

    // How often a site that refuses connections is tried for a connection (without a request).
    static constexpr int kConnectCheckMs = 1000;

    // Owned by parent, or by the page when there is none. With `watchMedia` it follows the page's
    // main video as `mainVideo` sees it.
    LoadRecovery(QWebEnginePage* page, Hooks hooks, Options options = {}, MainVideoWatcher* mainVideo = nullptr,
                 QObject* parent = nullptr, RetrySchedule::Clock clock = {});
    ~LoadRecovery() override;

    // Whether a failed load of this kind is worth trying again.
    static bool isRecoverable(const QWebEngineLoadingInfo& info);

    bool isRetrying() const { return m_failedUrl.isValid(); }
    QUrl failedUrl() const { return m_failedUrl; }
    const RetrySchedule& schedule() const { return m_schedule; }

public Q_SLOTS:
    // The viewer asked for a document (a zap, a reload, the home page): everything starts afresh.
    void userNavigated();
    // The network is back: a failed page is tried at once.
    void networkCameBack();
    // The computer woke from sleep: live pages are stale.
    void wokeFromSleep();

Q_SIGNALS:
    void reloading(tivora::web::LoadRecovery::Reason reason);
    void probing(const QUrl& url);

private:
    void onLoadingChanged(const QWebEngineLoadingInfo& info);
    void stopRetrying();
    void arm();
    void onDue();
    void reloadFor(Reason reason);
    void probe();
    void onProbeAnswered(int status, bool connected);
    void updateConnectionCheck();
    void checkConnection();
    void onMediaStalled();
    void onMediaPlaying();

    QPointer<QWebEnginePage> m_page;
    Hooks m_hooks;
    Options m_options;
    RetrySchedule m_schedule;
    QTimer m_timer;
    QTimer m_playbackCheck;
    QUrl m_failedUrl;
    Reason m_pendingReason = Reason::LoadFailed;
    QPointer<SiteProbe> m_probe;
    QTimer m_connectCheck;
    bool m_siteRefuses = false;  // the last try reached no server: nothing was asked of it
    bool m_recoveringStall = false;
    bool m_mediaPlayed = false;  // in the present document
    qint64 m_playingSince = -1;  // on the schedule's clock
};

}  // namespace tivora::web
