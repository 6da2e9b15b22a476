// SPDX-License-Identifier: MIT
#include "toolkit/web_pane.h"

#include "toolkit/hang_watchdog.h"
#include "toolkit/page_guard.h"
#include "web/system_events.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

namespace tivora::toolkit {

namespace {

// Only web pages and the engine's own internal documents may be navigated to. Any other scheme
// (file:, smb:, a custom protocol) would otherwise be handed to the desktop by the engine.
bool isNavigableScheme(const QUrl& url)
{
    const QString scheme = url.scheme();
    return isWebScheme(url) || scheme == u"about" || scheme == u"data" || scheme == u"blob";
}

class WebPage final : public GuardedPage {
public:
    explicit WebPage(QObject* parent) : GuardedPage(sharedProfile(), parent) {}

    QPointer<web::LoadRecovery> recovery;

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override { return isNavigableScheme(url); }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                  const QString& source) override
    {
        if (!recovery || !recovery->takeConsoleMessage(message))
            GuardedPage::javaScriptConsoleMessage(level, message, line, source);
    }
};

bool isHexDigit(QChar c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }

QString javaScriptString(const QString& text)
{
    const QByteArray json = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    // JSON leaves "</script>" as it is, which would end the inline script around the string.
    return QString::fromUtf8(json.mid(1, json.size() - 2)).replace(u'<', QStringLiteral("\\u003c"));
}

}  // namespace

QWebEngineProfile* sharedProfile()
{
    static constexpr auto kName = "tivora-shared-profile";
    auto* profile = qApp->findChild<QWebEngineProfile*>(QLatin1StringView(kName), Qt::FindDirectChildrenOnly);
    if (!profile) {
        profile = new QWebEngineProfile(qApp);  // no storage name: off the record
        profile->setObjectName(QLatin1StringView(kName));
        // A TV client's pages start their video with sound as they load; the user's gesture was
        // on the program's own controls, never inside the page.
        profile->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
        guardProfile(profile);
    }
    return profile;
}

bool isWebScheme(const QUrl& url)
{
    const QString scheme = url.scheme();
    return scheme == u"http" || scheme == u"https";
}

bool needsInPageNavigation(const QString& address)
{
    for (qsizetype i = address.indexOf(u'%'); i >= 0; i = address.indexOf(u'%', i + 1)) {
        if (i + 2 >= address.size() || !isHexDigit(address.at(i + 1)) || !isHexDigit(address.at(i + 2)))
            return true;
    }
    return false;
}

WebPane::WebPane(QWidget* parent, PageCreation creation) : QWebEngineView(parent)
{
    if (creation == PageCreation::AtOnce)
        ensurePage();
}

WebPane::~WebPane()
{
    if (m_hasPage)
        static_cast<GuardedPage*>(page())->releaseFromOwner();
}

void WebPane::leavePage(std::function<void()> retry)
{
    static_cast<GuardedPage*>(page())->prepareToLeave();
    m_watchdog->userNavigated(std::move(retry));
}

void WebPane::ensurePage()
{
    if (m_hasPage)
        return;
    m_hasPage = true;
    setPage(new WebPage(this));
    connect(page(), &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status, int) { onRendererTerminated(status); });
    m_watchdog = new HangWatchdog(this);
    startRecovery();
    Q_EMIT pageCreated(page());
}

void WebPane::setRecoveryOptions(const web::LoadRecovery::Options& options)
{
    m_recoveryOptions = options;
    if (m_hasPage)
        startRecovery();
}

void WebPane::startRecovery()
{
    delete m_recovery;
    m_recovery = new web::LoadRecovery(page(), {.reload = [this] { page()->triggerAction(QWebEnginePage::Reload); }},
                                       m_recoveryOptions, this);
    static_cast<WebPage*>(page())->recovery = m_recovery;
    if (auto* events = qApp->findChild<web::SystemEvents*>(QString(), Qt::FindDirectChildrenOnly)) {
        connect(events, &web::SystemEvents::wokeFromSleep, m_recovery, &web::LoadRecovery::wokeFromSleep);
        connect(events, &web::SystemEvents::networkReachable, m_recovery, &web::LoadRecovery::networkCameBack);
    }
}

void WebPane::navigate(const QString& address)
{
    ensurePage();
    m_recovery->userNavigated();
    m_navigated = true;
    m_automaticReloads = 0;
    leavePage([this, address] { navigate(address); });
    if (!needsInPageNavigation(address)) {
        load(QUrl(address));
        return;
    }
    // The engine converts every address through QUrl, which would rewrite such escapes; a
    // document's own location.replace() sends the text to the server as it stands.
    page()->setHtml(QStringLiteral("<!doctype html><meta charset=\"utf-8\"><script>location.replace(%1)</script>")
                        .arg(javaScriptString(address)),
                    QUrl(QStringLiteral("about:blank")));
}

void WebPane::reloadPage()
{
    ensurePage();
    if (const QString address = m_watchdog->takeUnresponsiveAddress(); !address.isEmpty()) {
        navigate(address);
        return;
    }
    m_automaticReloads = 0;
    m_recovery->userNavigated();
    leavePage([this] { reloadPage(); });
    reload();
}

void WebPane::onRendererTerminated(QWebEnginePage::RenderProcessTerminationStatus status)
{
    if (status == QWebEnginePage::NormalTerminationStatus || m_watchdog->isEndingRenderer())
        return;
    if (!m_watchdog->rendererWasEndedByAnother()) {
        if (m_automaticReloads >= kAutomaticReloadLimit)
            return;
        ++m_automaticReloads;
    }
    // Never reload from inside the termination handler: the engine is still tearing down.
    QMetaObject::invokeMethod(this, &QWebEngineView::reload, Qt::QueuedConnection);
}

}  // namespace tivora::toolkit
