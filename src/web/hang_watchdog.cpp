// SPDX-License-Identifier: MIT
#include "web/hang_watchdog.h"

#include "web/process_cpu_time.h"
#include "web/web_context.h"

#include <QCoreApplication>
#include <QPointer>
#include <QWebEnginePage>
#include <QWebEngineScript>

#if defined(Q_OS_WIN)
#include <windows.h>
#else
#include <sys/types.h>
#include <unistd.h>
#include <csignal>
#endif

namespace tivora::web {

namespace {

constexpr int kActiveIntervalMs = 250;
constexpr int kIdleIntervalMs = 1000;
constexpr int kMaxUnansweredPings = 3;

void killProcess(qint64 pid)
{
#if defined(Q_OS_WIN)
    if (HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid))) {
        TerminateProcess(process, 1);
        CloseHandle(process);
    }
#else
    ::kill(static_cast<pid_t>(pid), SIGKILL);
#endif
}

QString unresponsivePage(const QString& address)
{
    return QStringLiteral(
               "<!doctype html><html><head><meta charset=\"utf-8\"><title>页面无响应</title></head>"
               "<body style=\"font-family:sans-serif;margin:24px\"><h3>此页面已停止响应</h3>"
               "<p style=\"word-break:break-all\">%1</p><p>按 F6 重试。</p></body></html>")
        .arg(address.toHtmlEscaped());
}

}  // namespace

// The engine says nothing while a renderer is stuck in a script: the load signals just stop (as
// they do for a slow server, so they cannot tell the two apart), and renderProcessTerminated comes
// only once the process is gone. A no-op script run in an isolated world needs the renderer's main
// thread, so its answer is a liveness signal the page can neither fake nor block except by being
// stuck; renderProcessPid() then names the process to end, and a fresh one takes the next load.
HangWatchdog::HangWatchdog(QWebEnginePage* page, WebContext& context, std::function<QString()> currentAddress)
    : QObject(page),
      m_page(page),
      m_context(context),
      m_currentAddress(std::move(currentAddress)),
      m_cpuTime(systemProcessCpuTime())
{
    m_clock.start();
    connect(&m_timer, &QTimer::timeout, this, &HangWatchdog::tick);
    connect(page, &QWebEnginePage::renderProcessPidChanged, this, [this](qint64 pid) {
        if (pid > 0)
            m_renderer = pid;
        m_waitingSince = -1;
        m_unanswered = 0;
    });
    m_timer.start(kIdleIntervalMs);
}

HangWatchdog::~HangWatchdog() = default;

bool HangWatchdog::rendererGone(std::function<void()>& pendingAction)
{
    m_waitingSince = -1;
    m_unanswered = 0;
    if (m_afterKill) {  // the engine is still tearing down: load from the event loop
        QTimer::singleShot(0, this, [this] {
            if (m_afterKill)
                std::exchange(m_afterKill, nullptr)();
        });
        return true;
    }
    if (m_actionAt >= 0) {
        pendingAction = std::exchange(m_retry, nullptr);
        rearm();
    }
    return false;
}

void HangWatchdog::rendererReplaced()
{
    m_waitingSince = -1;
    m_unanswered = 0;
    m_retry = nullptr;
    rearm();
}

void HangWatchdog::userNavigated(std::function<void()> retry)
{
    m_unresponsiveAddress.clear();
    if (m_afterKill) {  // a renderer is being ended: what the user asked last is what loads
        m_afterKill = std::move(retry);
        return;
    }
    m_retry = std::move(retry);
    m_actionAt = m_clock.elapsed();
    ping();
    m_timer.start(kActiveIntervalMs);
}

void HangWatchdog::tick()
{
    // A page that joins a renderer already running is not told its id: it is read as it goes.
    if (const qint64 pid = m_page->renderProcessPid(); pid > 0)
        m_renderer = pid;
    // While a dialog waits for the user the engine answers no pane: nothing can be judged then.
    if (m_afterKill || m_page->renderProcessPid() <= 0 || m_context.anyPageShowingDialog()) {
        m_waitingSince = -1;
        m_unanswered = 0;
        return;
    }
    // While the user waits for nothing, a renderer is asked only when it keeps a core busy (a
    // script that never returns does): an idle one has nothing that could hang, and a question
    // every second would only wake it.
    if (m_actionAt < 0 && !rendererKeepsACoreBusy()) {
        m_waitingSince = -1;
        m_unanswered = 0;
        return;
    }
    ping();
    if (m_waitingSince < 0)
        return;
    const qint64 now = m_clock.elapsed();
    if (m_actionAt >= 0 && now - std::max(m_waitingSince, m_actionAt) > kNavigationGraceMs) {
        endRenderer(std::exchange(m_retry, nullptr));
        rearm();
    } else if (m_actionAt < 0 && now - m_waitingSince > kIdleGraceMs) {
        const QString address = m_currentAddress();
        endRenderer([this, address] { showUnresponsivePage(address); });
    }
}

bool HangWatchdog::rendererKeepsACoreBusy()
{
    const qint64 cpuMs = m_cpuTime->milliseconds(m_renderer);
    if (cpuMs < 0)  // where the process's time cannot be read, every renderer is asked
        return true;
    const qint64 now = m_clock.elapsed();
    const bool sameProcess = m_cpuSample.pid == m_renderer;
    const qint64 usedMs = cpuMs - m_cpuSample.cpuMs;
    const qint64 wallMs = now - m_cpuSample.at;
    m_cpuSample = {m_renderer, cpuMs, now};
    return sameProcess && wallMs > 0 && usedMs * 10 >= wallMs * kBusyTenths;
}

void HangWatchdog::ping()
{
    if (m_unanswered >= kMaxUnansweredPings || m_page->renderProcessPid() <= 0)
        return;
    if (m_waitingSince < 0)
        m_waitingSince = m_clock.elapsed();
    ++m_unanswered;
    QPointer<HangWatchdog> self(this);
    m_page->runJavaScript(QStringLiteral("0"), QWebEngineScript::ApplicationWorld, [self](const QVariant&) {
        if (self)
            self->answered();
    });
}

void HangWatchdog::answered()
{
    m_waitingSince = -1;
    m_unanswered = 0;
    if (m_actionAt >= 0) {  // the renderer is free to take the new document
        m_retry = nullptr;
        rearm();
    }
}

void HangWatchdog::rearm()
{
    m_actionAt = -1;
    m_timer.start(kIdleIntervalMs);
}

void HangWatchdog::endRenderer(std::function<void()> then)
{
    const qint64 pid = m_page->renderProcessPid();
    // With the engine in one process (--single-process), the renderer is the program itself.
    if (pid <= 0 || pid == QCoreApplication::applicationPid() || !then)
        return;
    m_afterKill = std::move(then);
    m_renderer = pid;
    m_context.endingRenderer(pid);
    killProcess(pid);
}

void HangWatchdog::showUnresponsivePage(const QString& address)
{
    m_page->setHtml(unresponsivePage(address), QUrl(QStringLiteral("about:blank")));
    m_unresponsiveAddress = address;
}

}  // namespace tivora::web
