// SPDX-License-Identifier: MIT
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>

class QWebEngineView;

namespace tivora::toolkit {

// Notices when a view's render process stops answering and ends it, so that a page whose script
// never returns cannot keep the view (and a core) for itself.
class HangWatchdog final : public QObject {
    Q_OBJECT
public:
    explicit HangWatchdog(QWebEngineView* view);
    Q_DISABLE_COPY_MOVE(HangWatchdog)

    // The user asked the view for another document; should the renderer not answer soon, it is
    // ended and `retry` asks again in a fresh one.
    void userNavigated(std::function<void()> retry);

    // True between ending a renderer and loading in its place: that termination is no crash.
    bool isEndingRenderer() const { return m_afterKill != nullptr; }
    // Pages of one site may share a renderer: one that another view's watchdog ended is no crash
    // of this view's page either, though the page has to come back.
    bool rendererWasEndedByAnother() const;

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

    QWebEngineView* m_view;
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_waitingSince = -1;  // when the oldest unanswered ping went out
    qint64 m_actionAt = -1;      // when the user last asked for a document, while it is pending
    int m_unanswered = 0;
    qint64 m_renderer = 0;  // the last render process the page had
    std::function<void()> m_retry;
    std::function<void()> m_afterKill;
    QString m_unresponsiveAddress;
};

}  // namespace tivora::toolkit
