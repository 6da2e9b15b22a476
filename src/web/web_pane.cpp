// SPDX-License-Identifier: MIT
#include "web/web_pane.h"

#include "web/full_screen.h"
#include "web/guarded_page.h"
#include "web/hang_watchdog.h"
#include "web/main_video.h"
#include "web/system_events.h"
#include "web/web_context.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QScopedValueRollback>
#include <QTimer>
#include <QWebEngineView>

namespace tivora::web {

// The widget of a pane. It tells its pane first when it goes, while the view still holds the page.
class PaneView final : public QWebEngineView {
    Q_OBJECT
public:
    using QWebEngineView::QWebEngineView;
    ~PaneView() override
    {
        if (m_pane)
            m_pane->viewGoing();
    }
    WebPane* m_pane = nullptr;
};

namespace {

bool isHexDigit(QChar c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }

QString javaScriptString(const QString& text)
{
    const QByteArray json = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    // JSON leaves "</script>" as it is, which would end the inline script around the string.
    return QString::fromUtf8(json.mid(1, json.size() - 2)).replace(u'<', QStringLiteral("\\u003c"));
}

}  // namespace

bool needsInPageNavigation(const QString& address)
{
    for (qsizetype i = address.indexOf(u'%'); i >= 0; i = address.indexOf(u'%', i + 1)) {
        if (i + 2 >= address.size() || !isHexDigit(address.at(i + 1)) || !isHexDigit(address.at(i + 2)))
            return true;
    }
    return false;
}

WebPane& WebPane::create(WebContext& context, QWidget* parent, PageCreation creation)
{
    auto* view = new PaneView(parent);
    auto* pane = new WebPane(context, view);
    view->m_pane = pane;
    if (creation == PageCreation::AtOnce)
        pane->ensurePage();
    return *pane;
}

WebPane& WebPane::of(QWidget& view)
{
    auto* paneView = dynamic_cast<PaneView*>(&view);
    Q_ASSERT(paneView && paneView->m_pane);
    return *paneView->m_pane;
}

WebPane::WebPane(WebContext& context, PaneView* view) : QObject(view), m_context(context), m_view(view)
{
    m_context.addPane(view, this);
}

WebPane::~WebPane() { viewGoing(); }

void WebPane::viewGoing()
{
    if (!m_view)
        return;
    m_context.removePane(m_view);
    m_view->m_pane = nullptr;
    m_view = nullptr;
    if (m_page)
        m_page->releaseFromOwner();
}

QWidget& WebPane::widget() const { return *m_view; }

QWebEnginePage* WebPane::page() const { return m_page; }

QUrl WebPane::url() const { return m_page ? m_page->url() : QUrl(); }

void WebPane::ensurePage()
{
    if (m_page)
        return;
    QPointer<PaneView> view = m_view;
    m_page = new GuardedPage(
        m_context, [view] { return view ? homeWindowOf(*view) : nullptr; }, m_view);
    m_view->setPage(m_page);
    connect(m_page, &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status, int) { onRendererTerminated(status); });
    m_watchdog = new HangWatchdog(
        m_page, m_context, [pane = QPointer<WebPane>(this)] { return pane ? pane->currentAddress() : QString(); });
    if (m_fullScreenAllowed)
        acceptFullScreenRequests(*m_view, m_page, fullScreenNotifier());
    m_mainVideo = new MainVideoWatcher(m_page);
    m_mainVideo->setFillsView(m_mainVideoFillsView);
    connect(m_mainVideo, &MainVideoWatcher::stateChanged, this, &WebPane::mainVideoStateChanged);
    connect(m_mainVideo, &MainVideoWatcher::documentChanged, m_page, &GuardedPage::documentCreated);
    m_page->setConsoleFilter([watcher = QPointer<MainVideoWatcher>(m_mainVideo)](const QString& message) {
        return watcher && watcher->takeConsoleMessage(message);
    });
    startRecovery();
    Q_EMIT pageCreated(m_page);
}

void WebPane::setRecoveryOptions(const LoadRecovery::Options& options)
{
    m_recoveryOptions = options;
    if (m_page)
        startRecovery();
}

void WebPane::startRecovery()
{
    delete m_recovery;
    m_recovery =
        new LoadRecovery(m_page, {.reload = [this] { reloadByItself(); }}, m_recoveryOptions, m_mainVideo, this);
    connect(&m_context.systemEvents(), &SystemEvents::wokeFromSleep, m_recovery, &LoadRecovery::wokeFromSleep);
    connect(&m_context.systemEvents(), &SystemEvents::networkReachable, m_recovery, &LoadRecovery::networkCameBack);
}

MainVideoState WebPane::mainVideoState() const { return m_mainVideo ? m_mainVideo->state() : MainVideoState::None; }

qint64 WebPane::mainVideoArea() const { return m_mainVideo ? m_mainVideo->area() : 0; }

void WebPane::controlMainVideo(MainVideoCommand command)
{
    if (m_mainVideo)
        m_mainVideo->control(command);
}

void WebPane::setMainVideoFillsView(bool fills)
{
    m_mainVideoFillsView = fills;
    if (m_mainVideo)
        m_mainVideo->setFillsView(fills);
}

void WebPane::navigate(const QString& address, FullScreenOnNavigation fullScreen)
{
    ensurePage();
    if (fullScreen == FullScreenOnNavigation::Keep)
        keepFullScreenThroughNavigation(*m_view);
    else
        leaveFullScreen();
    moveToAFreshRendererWhenWorn();
    m_automaticReloads = 0;
    m_recovery->userNavigated();
    m_page->prepareToLeave();
    m_watchdog->userNavigated([this, address] { load(address); });
    load(address);
}

// A renderer keeps some memory of every document it has shown, and Qt 6.8's never gives it back:
// a pane the user zaps through would grow by a few hundred kilobytes a channel for as long as the
// program runs. So every so many documents the pane discards its page, which ends the renderer
// and keeps the history, and the navigation that follows starts a fresh one. Not while the engine
// is inside a dialog's call or a renderer is being ended, and never where the engine runs inside
// the program's own process.
void WebPane::moveToAFreshRendererWhenWorn()
{
    if (++m_navigationsInRenderer <= kNavigationsPerRenderer)
        return;
    const qint64 pid = m_page->renderProcessPid();
    if (pid <= 0 || pid == QCoreApplication::applicationPid() || m_context.anyPageShowingDialog() ||
        m_watchdog->isEndingRenderer())
        return;
    m_navigationsInRenderer = 1;
    const QScopedValueRollback replacing(m_replacingRenderer, true);
    const bool visible = m_page->isVisible();
    m_page->setVisible(false);  // the engine discards no page on screen
    m_page->setLifecycleState(QWebEnginePage::LifecycleState::Discarded);
    m_page->setLifecycleState(QWebEnginePage::LifecycleState::Active);
    m_page->setVisible(visible);
    m_watchdog->rendererReplaced();
}

// Loads without counting as the user's action: a retry in a fresh renderer comes here.
void WebPane::load(const QString& address)
{
    m_address = address;
    if (!needsInPageNavigation(address)) {
        m_page->load(QUrl(address));
        return;
    }
    // The engine converts every address through QUrl, which would rewrite such escapes; a
    // document's own location.replace() sends the text to the server as it stands.
    m_page->setHtml(QStringLiteral("<!doctype html><meta charset=\"utf-8\"><script>location.replace(%1)</script>")
                        .arg(javaScriptString(address)),
                    QUrl(QStringLiteral("about:blank")));
}

// The engine's own reload of what the page shows: a failed address, and an address started from
// inside a page, go to the server as they were first sent.
void WebPane::reloadShown() { m_page->triggerAction(QWebEnginePage::Reload); }

// Every reload the pane makes by itself (on waking, after a stall, a failure retried, a crashed
// renderer's return) comes here. The viewer asked for nothing: the page is left without a
// leave-page box, and no dialog of its own, shown or suppressed, can keep it.
void WebPane::reloadByItself()
{
    m_page->prepareToLeave(GuardedPage::Leaver::Program);
    reloadShown();
}

void WebPane::reload()
{
    ensurePage();
    if (const QString address = m_watchdog->takeUnresponsiveAddress(); !address.isEmpty()) {
        navigate(address);
        return;
    }
    leaveFullScreen();
    m_automaticReloads = 0;
    m_recovery->userNavigated();
    m_page->prepareToLeave();
    m_watchdog->userNavigated([this] { reloadShown(); });
    reloadShown();
}

// The address the pane shows, as it would be asked for again: the text the pane was given while
// the page is still the one it leads to (QUrl's form of it may differ, see needsInPageNavigation).
QString WebPane::currentAddress() const
{
    const QUrl shown = m_page->url();
    if (!m_address.isEmpty() && QUrl(m_address) == shown)
        return m_address;
    return shown.toString(QUrl::FullyEncoded);
}

void WebPane::allowFullScreen()
{
    m_fullScreenAllowed = true;
    if (m_page)
        acceptFullScreenRequests(*m_view, m_page, fullScreenNotifier());
}

std::function<void(bool)> WebPane::fullScreenNotifier()
{
    return [pane = QPointer<WebPane>(this)](bool on) {
        if (pane)
            Q_EMIT pane->fullScreenChanged(on);
    };
}

bool WebPane::isFullScreen() const { return m_view && isShownFullScreen(*m_view); }

void WebPane::enterFullScreen()
{
    if (!m_view || !m_fullScreenAllowed)
        return;
    ensurePage();
    web::enterFullScreen(*m_view, m_page, fullScreenNotifier());
}

void WebPane::leaveFullScreen()
{
    if (m_view)
        web::leaveFullScreen(*m_view);
}

void WebPane::noteUserGesture()
{
    if (m_page)
        m_page->noteUserGesture();
}

void WebPane::onRendererTerminated(QWebEnginePage::RenderProcessTerminationStatus status)
{
    if (m_replacingRenderer)
        return;  // the pane discarded its page itself, and its navigation follows
    m_navigationsInRenderer = 0;
    const bool endedOnPurpose = m_context.sawRendererEnd(m_watchdog->lastRenderer());
    std::function<void()> pendingAction;
    if (m_watchdog->rendererGone(pendingAction))
        return;  // this pane's watchdog ended it and loads what the user asked
    if (status == QWebEnginePage::NormalTerminationStatus && !pendingAction)
        return;
    // Pages of one site may share a renderer: one that another pane's watchdog ended is no crash
    // of this page, though the page has to come back.
    if (!endedOnPurpose) {
        if (m_automaticReloads >= kAutomaticReloadLimit)
            return;
        ++m_automaticReloads;
    }
    // What the user asked for and had not got yet comes first; otherwise the page as it was.
    std::function<void()> bringBack = pendingAction ? std::move(pendingAction) : [this] { reloadByItself(); };
    // Never from inside the termination handler: the engine is still tearing down.
    QTimer::singleShot(0, this, std::move(bringBack));
}

}  // namespace tivora::web

#include "web_pane.moc"
