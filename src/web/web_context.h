// SPDX-License-Identifier: MIT
#pragma once

#include "toolkit/input_watch.h"
#include "toolkit/window.h"

#include <QHash>
#include <QObject>
#include <QSet>

class QKeyEvent;
class QWebEngineProfile;

namespace tivora::web {

class GuardedPage;
class SystemEvents;
class WebPane;

// The web engine as the program uses it, and everything its panes share: one off-the-record
// profile (nothing is written to disk), which page waits for an answer in a dialog, which
// renderers were ended on purpose, which pane the user last pressed in, and what the system says
// of sleep and the network. The application makes one before its first window and keeps it until
// the last one has gone; windows get their views from it. Making one is cheap: the profile (whose
// making starts the engine) and the watchers of the system are made when the first page needs
// them, which a window's panes do once it is on screen.
class WebContext final : public QObject, public toolkit::ViewProvider {
    Q_OBJECT
public:
    WebContext();
    ~WebContext() override;
    Q_DISABLE_COPY_MOVE(WebContext)

    QWebEngineProfile* profile();
    // Waking from sleep and the network's return, which every pane hears.
    SystemEvents& systemEvents();

    QWidget* createView(QWidget* parent) override;
    void startView(QWidget* view, const QString& address) override;

    // Pages waiting for the user to answer a dialog. While one waits the engine runs none of its
    // own work (the call came from inside it), so every pane's loading waits too.
    void dialogOpened(GuardedPage* page) { m_pagesInDialogs.insert(page); }
    void dialogClosed(GuardedPage* page) { m_pagesInDialogs.remove(page); }
    bool anyPageShowingDialog() const { return !m_pagesInDialogs.isEmpty(); }
    // The user has moved on, and no pane can load while any dialog waits: all are answered.
    void closeAllDialogs();

    // A renderer is being ended on purpose. Pages of one site may share it: each of them sees it
    // go, and `sawRendererEnd` tells each whether that was a crash. Once all have seen it, it is
    // forgotten, so that a later process given the same id is judged afresh.
    void endingRenderer(qint64 pid);
    bool sawRendererEnd(qint64 pid);

    void addPage(GuardedPage* page) { m_pages.insert(page); }
    void removePage(GuardedPage* page);
    void addPane(QWidget* view, WebPane* pane) { m_panes.insert(view, pane); }
    void removePane(QWidget* view) { m_panes.remove(view); }

protected:
    // Real presses in a pane: each buys its page one hand-over to the desktop browser.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    toolkit::KeyRepeats m_keyRepeats;
    QWebEngineProfile* m_profile = nullptr;
    SystemEvents* m_systemEvents = nullptr;
    QSet<GuardedPage*> m_pages;
    QSet<GuardedPage*> m_pagesInDialogs;
    QHash<qint64, int> m_endedRenderers;  // process id -> pages that have yet to see it end
    QHash<QWidget*, WebPane*> m_panes;    // by view
};

}  // namespace tivora::web
