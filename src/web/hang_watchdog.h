// SPDX-License-Identifier: MIT
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

class QWebEnginePage;

namespace tivora::web {

class ProcessCpuTime;
class WebContext;

// Notices when a page's render process stops answering and ends it, so that a page whose script
// never returns cannot keep the pane (and a core) for itself. A user's action ends at most one
// renderer; the program's own process is never ended (the engine may run in it).
class HangWatchdog final : public QObject {
    Q_OBJECT
public:
    // `currentAddress` tells the address the pane shows, as the user would ask for it again.
    HangWatchdog(QWebEnginePage* page, WebContext& context, std::function<QString()> currentAddress);
    ~HangWatchdog() override;
    Q_DISABLE_COPY_MOVE(HangWatchdog)

    // The user asked the pane for another document; should the renderer not answer soon, it is
    // ended and `retry` asks again in a fresh one (as a retry, not as another action).
    void userNavigated(std::function<void()> retry);

    // The page's renderer has gone. True when this watchdog ended it: it then loads what the user
    // asked last, from the event loop. Otherwise the user's action still pending, if any, is
    // handed back to be asked again.
    bool rendererGone(std::function<void()>& pendingAction);
    qint64 lastRenderer() const { return m_renderer; }
    bool isEndingRenderer() const { return bool(m_afterKill); }
    // The pane discarded its page, renderer and all: nothing asked of the old one will be answered.
    void rendererReplaced();

    // The address of a page ended while the user did nothing, once; empty otherwise.
    QString takeUnresponsiveAddress() { return std::exchange(m_unresponsiveAddress, QString()); }

    static constexpr int kNavigationGraceMs = 1500;
    static constexpr int kIdleGraceMs = 5000;

private:
    void tick();
    void ping();
    void answered();
    void endRenderer(std::function<void()> then);
    void showUnresponsivePage(const QString& address);
    void rearm();
    bool rendererKeepsACoreBusy();

    QWebEnginePage* m_page;
    WebContext& m_context;
    std::function<QString()> m_currentAddress;
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_waitingSince = -1;  // when the oldest unanswered ping went out
    qint64 m_actionAt = -1;      // when the user last asked for a document, while it is pending
    int m_unanswered = 0;
    qint64 m_renderer = 0;  // the last render process the page had
    std::function<void()> m_retry;
    std::function<void()> m_afterKill;
    QString m_unresponsiveAddress;
    struct CpuSample {
        qint64 pid = 0;
        qint64 cpuMs = 0;
        qint64 at = 0;
    };
    std::unique_ptr<ProcessCpuTime> m_cpuTime;  // where it reads -1, every renderer is asked
    CpuSample m_cpuSample;
    // A script that never returns takes a whole core, less on a machine busy with other work.
    static constexpr qint64 kBusyTenths = 2;  // of a core
};

}  // namespace tivora::web
