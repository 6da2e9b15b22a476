// SPDX-License-Identifier: MIT
#pragma once

#include "web/page_dialogs.h"

#include <QDialog>
#include <QPointer>
#include <QWebEnginePage>

#include <functional>

class QWebEngineNewWindowRequest;

namespace tivora::web {

class WebContext;

// A page that cannot hold the program hostage: its JavaScript dialogs block nothing but itself,
// one at a time, and show its texts as plain text; what it asks of the desktop (devices, files,
// printing, certificates, other programs) is refused at once; and it reaches the desktop browser
// at most once per press of the user's.
class GuardedPage final : public QWebEnginePage {
    Q_OBJECT
public:
    // `dialogOwner` names the window a dialog belongs to when it opens: the pane's own window,
    // also while the pane is shown full screen in another.
    GuardedPage(WebContext& context, std::function<QWidget*()> dialogOwner, QObject* parent);
    ~GuardedPage() override;
    Q_DISABLE_COPY_MOVE(GuardedPage)

    // The page is being left, until its main frame commits another document: its beforeunload
    // handler is answered "leave" without asking, and it opens no dialog meanwhile. When the user
    // leaves, open dialogs (of every page) are answered as cancelled, since no pane loads while
    // one waits; when the program reloads by itself, only this page's own.
    enum class Leaver { User, Program };
    void prepareToLeave(Leaver leaver = Leaver::User);
    // The watcher's word that the main frame has created a document. It counts only once the load
    // of the next one has started: before that, nothing but the page being left can have sent it.
    void documentCreated();

    bool isShowingDialog() const { return m_dialog != nullptr; }
    void closeDialog();

    // Called when the pane goes: a page waiting in a dialog outlives its view until the dialog's
    // call has returned, since the engine is still inside that call.
    void releaseFromOwner();

    // A real press or click of the user's on the page's view.
    void noteUserGesture() { m_gestureAvailable = true; }

    // Sees the page's console messages first; those it takes (true) go no further.
    void setConsoleFilter(std::function<bool(const QString&)> filter) { m_consoleFilter = std::move(filter); }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    void javaScriptAlert(const QUrl& securityOrigin, const QString& message) override;
    bool javaScriptConfirm(const QUrl& securityOrigin, const QString& message) override;
    bool javaScriptPrompt(const QUrl& securityOrigin, const QString& message, const QString& defaultValue,
                          QString* result) override;
    QStringList chooseFiles(FileSelectionMode, const QStringList&, const QStringList&) override { return {}; }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                  const QString& source) override;

private:
    bool runDialog(PageDialogKind kind, const QUrl& origin, const QString& message, QString* text);
    bool isLeaving() const { return m_leaving; }
    void nextDocumentStarted(const QUrl& address);
    void leftDocumentGone();
    void onNewWindowRequested(QWebEngineNewWindowRequest& request);

    WebContext& m_context;
    std::function<QWidget*()> m_dialogOwner;
    std::function<bool(const QString&)> m_consoleFilter;
    QPointer<QDialog> m_dialog;
    std::function<void()> m_endDialogWait;
    bool m_dialogsSuppressed = false;
    bool m_leaving = false;
    bool m_nextDocumentStarted = false;  // while leaving: a load of the main frame has started
    QUrl m_nextDocumentAddress;          // its address, as the engine last gave it (after a redirect too)
    bool m_gestureAvailable = false;
    bool m_deleteAfterDialog = false;
};

bool isWebScheme(const QUrl& url);

}  // namespace tivora::web
