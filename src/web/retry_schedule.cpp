// SPDX-License-Identifier: MIT
#include "web/retry_schedule.h"

#include <QElapsedTimer>

#include <algorithm>

namespace tivora::web {

// Keeps two due times on one clock, a reload's and a probe's, with -1 for none. Failures and
// stalls set them through scheduleReload(), with a wait picked by the attempts so far; takeDue()
// hands out what is due, and the outcome must be reported back before more is scheduled.
// siteAnswered() can pull a reload forward, while m_stepReloadAt keeps the step's own time.
RetrySchedule::Clock RetrySchedule::steadyClock()
{
    return [] {
        static const QElapsedTimer start = [] {
            QElapsedTimer timer;
            timer.start();
            return timer;
        }();
        return start.elapsed();
    };
}

RetrySchedule::RetrySchedule(Clock clock, Policy policy)
    : m_clock(clock ? std::move(clock) : steadyClock()), m_policy(std::move(policy))
{
    if (m_policy.reloadDelaysMs.empty())
        m_policy.reloadDelaysMs.push_back(30000);
}

void RetrySchedule::reset()
{
    m_attempts = 0;
    m_reloadAt = m_probeAt = m_stepReloadAt = -1;
    m_answerTaken = m_earlyReloadOut = false;
}

void RetrySchedule::loadFailed()
{
    if (std::exchange(m_earlyReloadOut, false)) {  // the site's answer was no promise: the step goes on
        // The attempt count stays as it is; if the step's time has passed meanwhile, the reload is
        // due at once.
        m_reloadAt = std::max(m_stepReloadAt, m_clock());
        m_probeAt = -1;
        return;
    }
    const auto& delays = m_policy.reloadDelaysMs;
    scheduleReload(delays[std::min<std::size_t>(m_attempts, delays.size() - 1)], true);
}

// One step behind loadFailed(): with the default policy successive stalls wait 0, 1000, 5000 and
// then 30000 ms.
void RetrySchedule::mediaStalled()
{
    const auto& delays = m_policy.reloadDelaysMs;
    // The site answers (the page loaded): nothing to probe.
    scheduleReload(m_attempts == 0 ? 0 : delays[std::min<std::size_t>(m_attempts - 1, delays.size() - 1)], false);
}

void RetrySchedule::scheduleReload(qint64 delay, bool probe)
{
    const qint64 now = m_clock();
    ++m_attempts;
    m_reloadAt = m_stepReloadAt = now + delay;
    m_answerTaken = m_earlyReloadOut = false;
    m_probeAt = -1;
    if (probe)
        scheduleProbeAfter(now);
}

void RetrySchedule::reloadNow()
{
    m_reloadAt = m_clock();
    m_probeAt = -1;
}

bool RetrySchedule::siteAnswered()
{
    if (m_answerTaken || m_reloadAt < 0)
        return false;
    m_answerTaken = true;
    reloadNow();
    return true;
}

// A probe only where it leaves a whole interval before the reload, so that probes and reloads
// together never come closer than one interval.
void RetrySchedule::scheduleProbeAfter(qint64 from)
{
    const qint64 next = from + m_policy.probeIntervalMs;
    // With a 30000 ms wait and a 5000 ms interval, probes fall at 5000, 10000 and so on to 25000;
    // a 5000 ms wait gets none.
    m_probeAt = m_reloadAt >= 0 && next + m_policy.probeIntervalMs <= m_reloadAt ? next : -1;
}

RetrySchedule::Action RetrySchedule::takeDue()
{
    const qint64 now = m_clock();
    if (m_reloadAt >= 0 && now >= m_reloadAt) {
        // Once the step's own time has come, a failure counts as a new step.
        m_earlyReloadOut = m_answerTaken && now < m_stepReloadAt;
        m_reloadAt = m_probeAt = -1;
        return Action::Reload;
    }
    if (m_probeAt >= 0 && now >= m_probeAt) {
        scheduleProbeAfter(now);
        return Action::Probe;
    }
    return Action::None;
}

qint64 RetrySchedule::nextDueAt() const
{
    // A probe is pending only while a reload is, so m_reloadAt is not -1 here.
    if (m_probeAt >= 0)
        return std::min(m_probeAt, m_reloadAt);
    return m_reloadAt;
}

}  // namespace tivora::web
