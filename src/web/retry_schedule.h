// SPDX-License-Identifier: MIT
#pragma once

#include <QtGlobal>

#include <functional>
#include <vector>

namespace tivora::web {

// How soon and how often a failed page is tried again.
struct RetryPolicy {
    // The waits before the first, second, ... reload; the last one repeats for ever.
    std::vector<qint64> reloadDelaysMs{1000, 5000, 30000};
    // How often the site is probed while a reload is further away than this.
    qint64 probeIntervalMs = 5000;
};

// When a pane whose page failed (or whose video stalled) tries again: soon at first, then at a
// steady slow pace, with cheap reachability probes in the long waits so that the page comes back
// within seconds of its site's return. At most one request (probe or reload) goes out in any
// probe interval once the quick first tries are over. Pure logic on an injectable clock.
class RetrySchedule final {
public:
    // Milliseconds on a monotonic clock.
    using Clock = std::function<qint64()>;

    using Policy = RetryPolicy;

    enum class Action { None, Reload, Probe };

    explicit RetrySchedule(Clock clock = {}, Policy policy = {});

    // Nothing failed (any more): no reload, no probe, the next failure starts the backoff afresh.
    void reset();
    // The page failed to load: the next reload comes after the backoff's next wait.
    void loadFailed();
    // The page's media stopped advancing: reloaded at once the first time, then by the backoff.
    void mediaStalled();
    // The network came back, or the computer woke: the reload is due now.
    void reloadNow();
    // The site answered a probe: the reload is due now, once in each step of the backoff. Should
    // that reload fail too (a site whose HEAD works while its GET fails), the step's own reload
    // stands, with no more probes before it. False where the answer changes nothing.
    bool siteAnswered();

    // The action due at the clock's present time, handed out once. A reload clears what was
    // pending until its outcome is known (loadFailed(), mediaStalled() or reset()).
    Action takeDue();
    // When the next action falls due (on the clock), or -1 while nothing is pending.
    qint64 nextDueAt() const;

    bool isReloadPending() const { return m_reloadAt >= 0; }
    // Reloads scheduled since the last reset.
    int attempts() const { return m_attempts; }
    qint64 now() const { return m_clock(); }
    const Policy& policy() const { return m_policy; }

    static Clock steadyClock();

private:
    void scheduleReload(qint64 delay, bool probe);
    void scheduleProbeAfter(qint64 from);

    Clock m_clock;
    Policy m_policy;
    int m_attempts = 0;
    qint64 m_reloadAt = -1;
    qint64 m_probeAt = -1;
    qint64 m_stepReloadAt = -1;     // the reload the present step of the backoff scheduled
    bool m_answerTaken = false;     // this step has had its early reload for a site's answer
    bool m_earlyReloadOut = false;  // that reload was handed out; its outcome is not known yet
};

}  // namespace tivora::web
