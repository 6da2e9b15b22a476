// SPDX-License-Identifier: MIT
#include "toolkit/web_pane.h"

#include "toolkit/desktop.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QWebEngineNewWindowRequest>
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

class WebPage final : public QWebEnginePage {
public:
    explicit WebPage(QObject* parent) : QWebEnginePage(sharedProfile(), parent)
    {
        connect(this, &QWebEnginePage::newWindowRequested, this, [](QWebEngineNewWindowRequest& request) {
            // Only what the user asked for (a click, not a script's pop-up), and only web pages.
            if (request.isUserInitiated() && isWebScheme(request.requestedUrl()))
                openExternal(request.requestedUrl().toString(QUrl::FullyEncoded));
        });
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override { return isNavigableScheme(url); }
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

void WebPane::ensurePage()
{
    if (m_hasPage)
        return;
    m_hasPage = true;
    setPage(new WebPage(this));
    connect(page(), &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status, int) { onRendererTerminated(status); });
}

void WebPane::navigate(const QString& address)
{
    ensurePage();
    m_navigated = true;
    m_automaticReloads = 0;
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
    m_automaticReloads = 0;
    reload();
}

void WebPane::onRendererTerminated(QWebEnginePage::RenderProcessTerminationStatus status)
{
    if (status == QWebEnginePage::NormalTerminationStatus || m_automaticReloads >= kAutomaticReloadLimit)
        return;
    ++m_automaticReloads;
    // Never reload from inside the termination handler: the engine is still tearing down.
    QMetaObject::invokeMethod(this, &QWebEngineView::reload, Qt::QueuedConnection);
}

}  // namespace tivora::toolkit
