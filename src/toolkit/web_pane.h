// SPDX-License-Identifier: MIT
#pragma once

#include "web/load_recovery.h"

#include <QWebEngineView>

#include <functional>

class QWebEngineProfile;

namespace tivora::toolkit {

class HangWatchdog;

// An HTML view of the program: all of them share one off-the-record profile, hand the pages'
// own requests for new windows to the desktop browser, and come back after a renderer crash.
// A page cannot trap the view (see GuardedPage and HangWatchdog).
class WebPane final : public QWebEngineView {
    Q_OBJECT
public:
    // Making the first page starts the web engine, which takes hundreds of milliseconds; a window
    // that is not on screen yet leaves that to the pane's first navigation.
    enum class PageCreation { AtOnce, OnFirstNavigation };
    explicit WebPane(QWidget* parent, PageCreation creation = PageCreation::AtOnce);
    ~WebPane() override;

    void navigate(const QString& address);
    bool hasBeenNavigated() const { return m_navigated; }
    bool hasPage() const { return m_hasPage; }
    void reloadPage();

    // How often a crashed renderer is brought back without the user asking, until the next
    // navigation or reload by the user.
    static constexpr int kAutomaticReloadLimit = 2;

    // How the pane brings its page back by itself (set before the first navigation).
    void setRecoveryOptions(const web::LoadRecovery::Options& options);
    web::LoadRecovery* recovery() const { return m_recovery; }

Q_SIGNALS:
    void pageCreated(QWebEnginePage* page);

private:
    void ensurePage();
    void onRendererTerminated(QWebEnginePage::RenderProcessTerminationStatus status);
    void leavePage(std::function<void()> retry);

    void startRecovery();

    HangWatchdog* m_watchdog = nullptr;
    web::LoadRecovery* m_recovery = nullptr;
    web::LoadRecovery::Options m_recoveryOptions;

    int m_automaticReloads = 0;
    bool m_hasPage = false;
    bool m_navigated = false;
};

// The profile every view of the program uses: nothing of it is written to disk.
QWebEngineProfile* sharedProfile();

// True where QUrl would rewrite the text (an escape such as "%u0054" becomes "%25u0054").
bool needsInPageNavigation(const QString& address);

bool isWebScheme(const QUrl& url);

}  // namespace tivora::toolkit
