// SPDX-License-Identifier: MIT
#include "web/web_context.h"

#include "web/guarded_page.h"
#include "web/web_pane.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

namespace tivora::web {

WebContext::WebContext() : m_profile(new QWebEngineProfile(this))  // no storage name: off the record
{
    // A TV client's pages start their video with sound as they load; the user's gesture was on
    // the program's own controls, never inside the page.
    m_profile->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
    // The program keeps no files: whatever a page offers for download is dropped at once.
    connect(m_profile, &QWebEngineProfile::downloadRequested, this,
            [](QWebEngineDownloadRequest* download) { download->cancel(); });
    qApp->installEventFilter(this);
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
    const bool press = type == QEvent::MouseButtonPress || type == QEvent::TouchBegin ||
                       (type == QEvent::KeyPress && !static_cast<QKeyEvent*>(event)->isAutoRepeat());
    if (!press || m_panes.isEmpty())
        return false;
    for (auto* widget = qobject_cast<QWidget*>(watched); widget; widget = widget->parentWidget()) {
        if (WebPane* pane = m_panes.value(widget)) {
            pane->noteUserGesture();
            break;
        }
    }
    return false;
}

}  // namespace tivora::web
