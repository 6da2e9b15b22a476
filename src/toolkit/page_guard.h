// SPDX-License-Identifier: MIT
#pragma once

#include <QDateTime>
#include <QDialog>
#include <QEventLoop>
#include <QPointer>
#include <QWebEnginePage>

class QWebEngineProfile;

namespace tivora::toolkit {

// A page that cannot hold the program hostage: its JavaScript dialogs block nothing but itself,
// one at a time; what it asks of the desktop (devices, files, printing, certificates) is refused
// at once; and it reaches the desktop browser at most once per user gesture.
class GuardedPage : public QWebEnginePage {
    Q_OBJECT
public:
    explicit GuardedPage(QWebEngineProfile* profile, QObject* parent);
    ~GuardedPage() override;

    // The user is leaving the page: open dialogs (of every page) are answered as cancelled, and
    // the page's beforeunload handler is answered "leave" without asking.
    void prepareToLeave();

    bool isShowingDialog() const { return m_dialog != nullptr; }
    // Whether any page of the program is waiting for the user to answer a dialog.
    static bool anyPageShowingDialog();

    // Called from the owner's destructor: a page waiting in a dialog outlives its view until the
    // dialog's event loop has returned, since the engine is still inside that call.
    void releaseFromOwner();

    // Whether this press or click should count as a gesture for the next new-window request.
    void noteUserGesture() { m_gestureAvailable = true; }

protected:
    void javaScriptAlert(const QUrl& securityOrigin, const QString& message) override;
    bool javaScriptConfirm(const QUrl& securityOrigin, const QString& message) override;
    bool javaScriptPrompt(const QUrl& securityOrigin, const QString& message, const QString& defaultValue,
                          QString* result) override;
    QStringList chooseFiles(FileSelectionMode, const QStringList&, const QStringList&) override { return {}; }

    // Hands a page's request for a new window to the desktop browser when the user asked for it.
    void onNewWindowRequested(QWebEngineNewWindowRequest& request);

private:
    enum class DialogKind { Alert, Confirm, Prompt };
    bool runDialog(DialogKind kind, const QUrl& origin, const QString& message, QString* text);
    bool isLeaving();
    void closeDialog();

    QPointer<QDialog> m_dialog;
    QPointer<QEventLoop> m_dialogLoop;
    bool m_dialogsSuppressed = false;
    bool m_leaving = false;
    QDateTime m_leftEntryCommitted;  // the history entry being left: when its document committed
    bool m_gestureAvailable = false;
    bool m_deleteAfterDialog = false;
};

// Downloads are cancelled before anything is written.
void guardProfile(QWebEngineProfile* profile);

}  // namespace tivora::toolkit
