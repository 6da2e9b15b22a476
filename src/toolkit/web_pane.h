// SPDX-License-Identifier: MIT
#pragma once

#include <QWebEngineView>

class QWebEngineProfile;

namespace tivora::toolkit {

// An HTML view of the program: all of them share one off-the-record profile, hand the pages'
// own requests for new windows to the desktop browser, and come back after a renderer crash.
class WebPane final : public QWebEngineView {
    Q_OBJECT
public:
    explicit WebPane(QWidget* parent);

    void navigate(const QString& address);
    void reloadPage();

    // How often a crashed renderer is brought back without the user asking, until the next
    // navigation or reload by the user.
    static constexpr int kAutomaticReloadLimit = 2;

private:
    void onRendererTerminated(QWebEnginePage::RenderProcessTerminationStatus status);

    int m_automaticReloads = 0;
};

// The profile every view of the program uses: nothing of it is written to disk.
QWebEngineProfile* sharedProfile();

// True where QUrl would rewrite the text (an escape such as "%u0054" becomes "%25u0054").
bool needsInPageNavigation(const QString& address);

bool isWebScheme(const QUrl& url);

}  // namespace tivora::toolkit
