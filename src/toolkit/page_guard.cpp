// SPDX-License-Identifier: MIT
#include "toolkit/page_guard.h"

#include "toolkit/desktop.h"
#include "toolkit/web_pane.h"

#include <QApplication>
#include <QEventLoop>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QWebEngineCertificateError>
#include <QWebEngineClientCertificateSelection>
#include <QWebEngineDownloadRequest>
#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineHistory>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineProfile>
#include <QWebEngineRegisterProtocolHandlerRequest>
#include <QWebEngineView>

namespace tivora::toolkit {

namespace {

// The pages whose dialog is on screen. While one waits for its answer the engine runs none of its
// own work (the call came from inside it), so every pane's loading waits too.
QSet<GuardedPage*>& pagesShowingDialogs()
{
    static QSet<GuardedPage*> pages;
    return pages;
}

// The engine only knows that a new window was user-initiated within a few seconds of some input,
// and a single click can make a page ask hundreds of times in that span. Each real press or key
// on a view therefore buys that page one hand-over to the desktop browser.
class GestureWatcher final : public QObject {
public:
    using QObject::QObject;

    static void install()
    {
        static constexpr auto kName = "tivora-gesture-watcher";
        if (!qApp->findChild<QObject*>(QLatin1StringView(kName), Qt::FindDirectChildrenOnly)) {
            auto* watcher = new GestureWatcher(qApp);
            watcher->setObjectName(QLatin1StringView(kName));
            qApp->installEventFilter(watcher);
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::MouseButtonPress && type != QEvent::KeyPress && type != QEvent::TouchBegin)
            return false;
        for (auto* widget = qobject_cast<QWidget*>(watched); widget; widget = widget->parentWidget()) {
            if (auto* view = qobject_cast<QWebEngineView*>(widget)) {
                if (auto* page = qobject_cast<GuardedPage*>(view->page()))
                    page->noteUserGesture();
                break;
            }
        }
        return false;
    }
};

QString siteName(const QUrl& origin)
{
    const QString host = origin.host();
    return host.isEmpty() ? QStringLiteral("网页") : host;
}

}  // namespace

GuardedPage::GuardedPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent)
{
    GestureWatcher::install();
    connect(this, &QWebEnginePage::newWindowRequested, this, &GuardedPage::onNewWindowRequested);
    // Nobody is asked: a request left unanswered would stay pending for ever.
    connect(this, &QWebEnginePage::featurePermissionRequested, this, [this](const QUrl& origin, Feature feature) {
        setFeaturePermission(origin, feature, PermissionDeniedByUser);
    });
    connect(this, &QWebEnginePage::certificateError, this,
            [](const QWebEngineCertificateError& error) { QWebEngineCertificateError(error).rejectCertificate(); });
    connect(this, &QWebEnginePage::selectClientCertificate, this,
            [](QWebEngineClientCertificateSelection selection) { selection.selectNone(); });
    connect(this, &QWebEnginePage::registerProtocolHandlerRequested, this,
            [](QWebEngineRegisterProtocolHandlerRequest request) { request.reject(); });
    connect(this, &QWebEnginePage::fileSystemAccessRequested, this,
            [](QWebEngineFileSystemAccessRequest request) { request.reject(); });
    connect(this, &QWebEnginePage::loadFinished, this, [this] { m_leaving = false; });
    connect(this, &QWebEnginePage::renderProcessTerminated, this, [this] { closeDialog(); });
}

GuardedPage::~GuardedPage()
{
    pagesShowingDialogs().remove(this);
    closeDialog();
}

bool GuardedPage::anyPageShowingDialog() { return !pagesShowingDialogs().isEmpty(); }

void GuardedPage::prepareToLeave()
{
    m_leaving = true;
    m_leftEntryCommitted = history()->currentItem().lastVisited();
    m_dialogsSuppressed = false;
    // The user has moved on; and no pane can load while any dialog is waiting.
    for (GuardedPage* page : pagesShowingDialogs())
        page->closeDialog();
}

void GuardedPage::releaseFromOwner()
{
    if (!m_dialogLoop)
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
    openExternal(url.toString(QUrl::FullyEncoded));
}

void GuardedPage::javaScriptAlert(const QUrl& securityOrigin, const QString& message)
{
    runDialog(DialogKind::Alert, securityOrigin, message, nullptr);
}

bool GuardedPage::javaScriptConfirm(const QUrl& securityOrigin, const QString& message)
{
    // The engine asks here for a beforeunload handler too; when the user is leaving, they leave.
    if (isLeaving())
        return true;
    return runDialog(DialogKind::Confirm, securityOrigin, message, nullptr);
}

bool GuardedPage::javaScriptPrompt(const QUrl& securityOrigin, const QString& message, const QString& defaultValue,
                                   QString* result)
{
    QString text = defaultValue;
    if (!runDialog(DialogKind::Prompt, securityOrigin, message, &text))
        return false;
    *result = text;
    return true;
}

// The engine's dialog calls return only with the answer, so the dialog waits in a nested event
// loop; it is modeless, so the rest of the program, this pane's window included, keeps taking input.
bool GuardedPage::runDialog(DialogKind kind, const QUrl& origin, const QString& message, QString* text)
{
    if (m_dialog || m_dialogsSuppressed || isLeaving())
        return false;
    m_dialogsSuppressed = true;  // one per page until the user moves on

    QWebEngineView* view = QWebEngineView::forPage(this);
    QWidget* owner = view ? view->window() : nullptr;
    const QString title = QStringLiteral("来自 %1 的网页消息").arg(siteName(origin));
    QDialog* dialog = nullptr;
    if (kind == DialogKind::Prompt) {
        auto* input = new QInputDialog(owner);
        input->setLabelText(message);
        input->setTextValue(*text);
        input->setOkButtonText(QStringLiteral("确定"));
        input->setCancelButtonText(QStringLiteral("取消"));
        dialog = input;
    } else {
        const auto buttons = kind == DialogKind::Confirm ? QMessageBox::Ok | QMessageBox::Cancel : QMessageBox::Ok;
        auto* box = new QMessageBox(QMessageBox::NoIcon, title, message, buttons, owner);
        box->setTextFormat(Qt::PlainText);
        box->button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
        if (kind == DialogKind::Confirm)
            box->button(QMessageBox::Cancel)->setText(QStringLiteral("取消"));
        dialog = box;
    }
    dialog->setObjectName(QStringLiteral("PageDialog"));
    dialog->setWindowTitle(title);
    dialog->setWindowModality(Qt::NonModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);

    bool accepted = false;
    QEventLoop loop;
    connect(dialog, &QDialog::finished, &loop, [&](int result) {
        accepted = result == (kind == DialogKind::Prompt ? int(QDialog::Accepted) : int(QMessageBox::Ok));
        if (auto* input = qobject_cast<QInputDialog*>(dialog); input && text)
            *text = input->textValue();
        loop.quit();
    });
    m_dialog = dialog;
    m_dialogLoop = &loop;
    pagesShowingDialogs().insert(this);
    dialog->show();
    loop.exec();
    pagesShowingDialogs().remove(this);
    m_dialogLoop = nullptr;
    if (m_dialog) {
        m_dialog->disconnect(&loop);
        m_dialog->close();
    }
    m_dialog = nullptr;
    if (m_deleteAfterDialog)
        deleteLater();
    return accepted;
}

// The page being left may still ask (its beforeunload handler, a script looping on alert) until
// the next document commits; that document's own dialogs are shown. The engine does not say when
// a document commits (Qt 6.8 emits loadFinished only once the page has loaded, after its first
// scripts ran), but the current history entry is stamped at every commit, a reload's included.
bool GuardedPage::isLeaving()
{
    if (m_leaving && history()->currentItem().lastVisited() != m_leftEntryCommitted)
        m_leaving = false;
    return m_leaving;
}

void GuardedPage::closeDialog()
{
    if (m_dialog)
        m_dialog->reject();
    if (m_dialogLoop)
        m_dialogLoop->quit();
}

void guardProfile(QWebEngineProfile* profile)
{
    // The program keeps no files: whatever a page offers for download is dropped at once.
    QObject::connect(profile, &QWebEngineProfile::downloadRequested, profile,
                     [](QWebEngineDownloadRequest* download) { download->cancel(); });
}

}  // namespace tivora::toolkit
