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
    // After a stall's reload: how long the main video may take to play, beyond the stall window,
    // before that counts as another stall.
    int playbackGraceMs = 20000;
    // A recovered channel that plays this long without a stall is recovered: the next stall is
    // the first again.
    int steadyPlaybackMs = 60000;
    RetryPolicy policy{};
};

// Brings a pane's page back by itself: a main document that failed with a network error (or a
// 502/503/504 from its site) is retried by RetrySchedule for as long as the pane shows that
// address, with probes of the site (SiteProbe) in the long waits where a probe can go the engine's
// way (not where a proxy script decides it, see engineRouteTo); optionally the page whose main
// video stopped advancing is reloaded. A certificate error, a blocked request or a page the viewer
// left is never retried.
//
// What it does for the present document is one State, changed in enter() only. Idle: nothing
// pending, the backoff at its start. RetryingFailure: the failed address is reloaded by the
// backoff, probed in between. RecoveringStall: the main video stood still, a reload is due or on
// its way. WaitingForPlayback: the reload has loaded; the backoff stands until the main video has
// played steadily (then Idle), and a reload that brings no playback counts as another stall. A
// main video that plays again before its stall's reload is due goes back to where it stood before
// that stall (Idle, or WaitingForPlayback at the same step of the backoff), and nothing is reloaded. A
// failure while recovering a stall keeps the backoff and waits for playback once the page loads.
// Any main-frame load of another address ends whatever was recovered, and so does the viewer.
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
    enum class State { Idle, RetryingFailure, RecoveringStall, WaitingForPlayback };
    Q_ENUM(State)

    // How often a site that refuses connections is tried for a connection (without a request).
    static constexpr int kConnectCheckMs = 1000;

    // Owned by parent, or by the page when there is none. With `watchMedia` it follows the page's
    // main video as `mainVideo` sees it.
    LoadRecovery(QWebEnginePage* page, Hooks hooks, Options options = {}, MainVideoWatcher* mainVideo = nullptr,
                 QObject* parent = nullptr, RetrySchedule::Clock clock = {});
    ~LoadRecovery() override;

    // Whether a failed load of this kind is worth trying again.
    static bool isRecoverable(const QWebEngineLoadingInfo& info);

    State state() const { return m_state; }
    bool isRetrying() const { return m_state == State::RetryingFailure; }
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
    void enter(State state);
    void onLoadingChanged(const QWebEngineLoadingInfo& info);
    void arm();
    void onDue();
    void reloadFor(Reason reason);
    void probe();
    void onProbeAnswered(int status, bool connected);
    void updateConnectionCheck();
    void checkConnection();
    void onMediaStalled(Reason reason);
    void onMediaPlaying();
    void onPlaybackTimer();

    QPointer<QWebEnginePage> m_page;
    QPointer<MainVideoWatcher> m_mainVideo;
    Hooks m_hooks;
    Options m_options;
    RetrySchedule m_schedule;
    State m_state = State::Idle;
    QUrl m_failedUrl;     // RetryingFailure: the address that failed
    QUrl m_recoveredUrl;  // the address whose stall is recovered (also while a failure of it is retried)
    QTimer m_timer;       // the schedule's next action
    // RecoveringStall, once the reload is on its way, and WaitingForPlayback: until the main video
    // must have played, then (once it plays) until it has played steadily.
    QTimer m_playbackTimer;
    QTimer m_connectCheck;  // RetryingFailure, while the site refuses connections
    // Where RecoveringStall came from, for a main video that plays again before the reload is due.
    State m_stateBeforeStall = State::Idle;
    RetrySchedule m_scheduleBeforeStall;
    Reason m_pendingReason = Reason::LoadFailed;
    QPointer<SiteProbe> m_probe;
    bool m_siteRefuses = false;  // the last try reached no server: nothing was asked of it
};

}  // namespace tivora::web
