// SPDX-License-Identifier: MIT
#include "web/guarded_page.h"

#include "toolkit/desktop.h"
#include "web/engine_compat.h"
#include "web/web_context.h"

#include <QCoreApplication>
#include <QDialog>
#include <QEventLoop>
#include <QWebEngineCertificateError>
#include <QWebEngineClientCertificateSelection>
#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineRegisterProtocolHandlerRequest>
#include <QWebEngineSettings>

namespace tivora::web {

bool isWebScheme(const QUrl& url)
{
    const QString scheme = url.scheme();
    return scheme == u"http" || scheme == u"https";
}

GuardedPage::GuardedPage(WebContext& context, std::function<QWidget*()> dialogOwner, QObject* parent)
    : QWebEnginePage(context.profile(), parent), m_context(context), m_dialogOwner(std::move(dialogOwner))
{
    m_context.addPage(this);
    connect(this, &QWebEnginePage::newWindowRequested, this, &GuardedPage::onNewWindowRequested);
    refuseAllPermissions(this);
    connect(this, &QWebEnginePage::certificateError, this,
            [](const QWebEngineCertificateError& error) { QWebEngineCertificateError(error).rejectCertificate(); });
    connect(this, &QWebEnginePage::selectClientCertificate, this,
            [](QWebEngineClientCertificateSelection selection) { selection.selectNone(); });
    connect(this, &QWebEnginePage::registerProtocolHandlerRequested, this,
            [](QWebEngineRegisterProtocolHandlerRequest request) { request.reject(); });
    connect(this, &QWebEnginePage::fileSystemAccessRequested, this,
            [](QWebEngineFileSystemAccessRequest request) { request.reject(); });
    // What the engine itself reports of the next document, once its load has started: the address
    // it commits (before the watcher's word: the engine runs that script from a task of its own,
    // and a page whose first script loops on a dialog would never let it come), or the load's end
    // (an error page, or a document the watcher's script missed). See leftDocumentGone().
    connect(this, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
        if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus)
            nextDocumentStarted(info.url());
        else if (info.status() != QWebEngineLoadingInfo::LoadStoppedStatus && m_nextDocumentStarted)
            leftDocumentGone();
    });
    connect(this, &QWebEnginePage::urlChanged, this, [this](const QUrl& url) {
        if (m_nextDocumentStarted && url == m_nextDocumentAddress)
            leftDocumentGone();
    });
    connect(this, &QWebEnginePage::renderProcessTerminated, this, [this] { closeDialog(); });
}

GuardedPage::~GuardedPage()
{
    closeDialog();
    m_context.removePage(this);
}

// Only web pages and the engine's own internal documents may be navigated to. Any other scheme
// (file:, smb:, a custom protocol) would otherwise be handed to the desktop by the engine.
bool GuardedPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame)
{
    const QString scheme = url.scheme();
    const bool accepted = isWebScheme(url) || scheme == u"about" || scheme == u"data" || scheme == u"blob";
    if (accepted && isMainFrame)
        nextDocumentStarted(url);
    return accepted;
}

void GuardedPage::prepareToLeave(Leaver leaver)
{
    m_leaving = true;
    m_nextDocumentStarted = false;
    m_nextDocumentAddress.clear();
    if (leaver == Leaver::Program) {
        closeDialog();
        return;
    }
    m_dialogsSuppressed = false;
    m_context.closeAllDialogs();
}

// The engine asks a main-frame navigation's leave-page question before that navigation starts, and
// tells when it starts: the load's start (not reported while another load is still running) and
// the request it accepts for the main frame (redirects included; none for a history entry the
// page adds or rewrites, which is no navigation). Only from then on can another document commit.
void GuardedPage::nextDocumentStarted(const QUrl& address)
{
    if (!m_leaving)
        return;
    m_nextDocumentStarted = true;
    m_nextDocumentAddress = address;
}

// The document the page left may still ask (its beforeunload handler, a script looping on alert)
// until the next one commits; that document's own dialogs are shown. The engine does not say when
// a document commits, and the page being left can still change the address (pushState) and make
// up any event the watcher listens to. So nothing counts before the next load has started; after
// that, the address that load was given (the page being left would have to guess it), the
// watcher's word of a new document, or the load's end.
void GuardedPage::documentCreated()
{
    if (m_nextDocumentStarted)
        leftDocumentGone();
}

void GuardedPage::leftDocumentGone()
{
    m_leaving = m_nextDocumentStarted = false;
    m_nextDocumentAddress.clear();
}

void GuardedPage::releaseFromOwner()
{
    if (!m_endDialogWait)
        return;
    setParent(nullptr);
    m_deleteAfterDialog = true;
    closeDialog();
}

void GuardedPage::onNewWindowRequested(QWebEngineNewWindowRequest& request)
{
    // Only what the user asked for (a click, not a script's pop-up), and only web pages.
    const QUrl url = request.requestedUrl();
    if (!request.isUserInitiated() || !m_gestureAvailable || !isWebScheme(url))
        return;
    m_gestureAvailable = false;
    toolkit::openExternal(url.toString(QUrl::FullyEncoded));
}

void GuardedPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                           const QString& source)
{
    if (!m_consoleFilter || !m_consoleFilter(message))
        QWebEnginePage::javaScriptConsoleMessage(level, message, line, source);
}

void GuardedPage::javaScriptAlert(const QUrl& securityOrigin, const QString& message)
{
    runDialog(PageDialogKind::Alert, securityOrigin, message, nullptr);
}

namespace {

// The engine asks a page's beforeunload question as a confirm, in these words of its own.
bool isLeavePageQuestion(const QString& message)
{
    return message ==
           QCoreApplication::translate(
               "QWebEnginePage", "Are you sure you want to leave this page? Changes that you made may not be saved.");
}

}  // namespace

bool GuardedPage::javaScriptConfirm(const QUrl& securityOrigin, const QString& message)
{
    // When the user is leaving, they leave; any other question meanwhile is cancelled, as it is
    // the page's being left or one of the next page's overtaking the engine's word that it came.
    if (isLeaving())
        return isLeavePageQuestion(message);
    return runDialog(PageDialogKind::Confirm, securityOrigin, message, nullptr);
}

bool GuardedPage::javaScriptPrompt(const QUrl& securityOrigin, const QString& message, const QString& defaultValue,
                                   QString* result)
{
    QString text = defaultValue;
    if (!runDialog(PageDialogKind::Prompt, securityOrigin, message, &text))
        return false;
    *result = text;
    return true;
}

// The engine's dialog calls return only with the answer, so the dialog waits in a nested event
// loop; it is modeless, so the rest of the program, this pane's window included, keeps taking
// input. The wait ends however the dialog goes: answered, closed, or destroyed with its owner.
bool GuardedPage::runDialog(PageDialogKind kind, const QUrl& origin, const QString& message, QString* text)
{
    if (m_dialog || m_dialogsSuppressed || isLeaving())
        return false;
    m_dialogsSuppressed = true;  // one per page until the user moves on

    QDialog* dialog = createPageDialog(kind, origin, message, text ? *text : QString(), m_dialogOwner());
    bool accepted = false;
    QEventLoop loop;
    connect(dialog, &QDialog::finished, &loop, [&](int result) {
        accepted = pageDialogAccepted(kind, result);
        if (text && accepted)
            *text = pageDialogText(dialog);
        loop.quit();
    });
    connect(dialog, &QObject::destroyed, &loop, &QEventLoop::quit);
    m_dialog = dialog;
    m_endDialogWait = [&loop] { loop.quit(); };
    m_context.dialogOpened(this);
    dialog->show();
    loop.exec();
    m_context.dialogClosed(this);
    m_endDialogWait = nullptr;
    if (m_dialog) {
        m_dialog->disconnect(&loop);
        m_dialog->close();
    }
    m_dialog = nullptr;
    if (m_deleteAfterDialog)
        deleteLater();
    return accepted;
}

void GuardedPage::closeDialog()
{
    if (m_dialog)
        m_dialog->reject();
    if (m_endDialogWait)
        m_endDialogWait();
}

}  // namespace tivora::web
