// SPDX-License-Identifier: MIT
#include "web/web_context.h"

#include "web/guarded_page.h"
#include "web/system_events.h"
#include "web/web_pane.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

namespace tivora::web {

WebContext::WebContext() { qApp->installEventFilter(this); }

QWebEngineProfile* WebContext::profile()
{
    if (m_profile)
        return m_profile;
    m_profile = new QWebEngineProfile(this);  // no storage name: off the record
    // A TV client's pages start their video with sound as they load; the user's gesture was on
    // the program's own controls, never inside the page.
    m_profile->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
    // The program keeps no files: whatever a page offers for download is dropped at once.
    connect(m_profile, &QWebEngineProfile::downloadRequested, this,
            [](QWebEngineDownloadRequest* download) { download->cancel(); });
    return m_profile;
}

SystemEvents& WebContext::systemEvents()
{
    if (!m_systemEvents)
        m_systemEvents = new SystemEvents(this);
    return *m_systemEvents;
}

// The pages go before the profile they were made with.
WebContext::~WebContext()
{
    const QSet<GuardedPage*> pages = m_pages;
    for (GuardedPage* page : pages)
        delete page;
    delete m_profile;
}

QWidget* WebContext::createView(QWidget* parent)
{
    return &WebPane::create(*this, parent, WebPane::PageCreation::OnFirstNavigation).widget();
}

void WebContext::startView(QWidget* view, const QString& address)
{
    WebPane* pane = m_panes.value(view);
    if (pane && !pane->hasBeenNavigated())  // a handler's navigation in the meantime stands
        pane->navigate(address);
}

void WebContext::closeAllDialogs()
{
    const QSet<GuardedPage*> pages = m_pagesInDialogs;
    for (GuardedPage* page : pages)
        page->closeDialog();
}

void WebContext::endingRenderer(qint64 pid)
{
    int pages = 0;
    for (GuardedPage* page : std::as_const(m_pages))
        pages += page->renderProcessPid() == pid ? 1 : 0;
    if (pages > 0)
        m_endedRenderers.insert(pid, pages);
}

bool WebContext::sawRendererEnd(qint64 pid)
{
    const auto found = m_endedRenderers.find(pid);
    if (found == m_endedRenderers.end())
        return false;
    if (--found.value() <= 0)
        m_endedRenderers.erase(found);
    return true;
}

void WebContext::removePage(GuardedPage* page)
{
    m_pages.remove(page);
    m_pagesInDialogs.remove(page);
}

// The engine only knows that a new window was user-initiated within a few seconds of some input,
// and a single click can make a page ask hundreds of times in that span. A key held down repeats
// its press many times a second: only the first is the user's.
bool WebContext::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::KeyRelease) {
        m_keyRepeats.released(*static_cast<QKeyEvent*>(event));
        return false;
    }
    const bool press = type == QEvent::MouseButtonPress || type == QEvent::TouchBegin ||
                       (type == QEvent::KeyPress && !m_keyRepeats.isRepeat(*static_cast<QKeyEvent*>(event)));
    if (!press || m_panes.isEmpty())
        return false;
    // The widget that draws a view's page takes its input; it is the view's focus proxy, and not
    // always its child.
    auto* target = qobject_cast<QWidget*>(watched);
    if (!target)
        return false;
    for (auto it = m_panes.cbegin(); it != m_panes.cend(); ++it) {
        QWidget* view = it.key();
        if (view == target || view->focusProxy() == target || view->isAncestorOf(target)) {
            it.value()->noteUserGesture();
            break;
        }
    }
    return false;
}

}  // namespace tivora::web
