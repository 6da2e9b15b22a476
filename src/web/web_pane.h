// SPDX-License-Identifier: MIT
#pragma once

#include "web/load_recovery.h"
#include "web/main_video.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWebEnginePage>

namespace tivora::web {

class GuardedPage;
class HangWatchdog;
class MainVideoWatcher;
class PaneView;
class WebContext;

// An HTML view of the program, as its windows use it: what it shows changes only through
// navigate and reload. Behind it is always a guarded page of the context's profile (see
// GuardedPage and HangWatchdog); a crashed renderer brings its page back, a few times at most
// until the user asks again.
class WebPane final : public QObject {
    Q_OBJECT
public:
    // A pane whose view is a child of `parent`; the view owns the pane. Making the first page
    // starts the web engine, which takes hundreds of milliseconds: a window that is not on screen
    // yet leaves that to the pane's first navigation.
    enum class PageCreation { AtOnce, OnFirstNavigation };
    static WebPane& create(WebContext& context, QWidget* parent, PageCreation creation);
    // The pane of a view that a context made.
    static WebPane& of(QWidget& view);
    ~WebPane() override;
    Q_DISABLE_COPY_MOVE(WebPane)

    // The view, for where it stands and whether it shows; what it loads goes through the pane.
    QWidget& widget() const;
    // Null until the pane has been navigated or reloaded.
    QWebEnginePage* page() const;
    QUrl url() const;

    // A navigation ends the pane's full screen, unless the program keeps it (a channel changed in
    // the TV view).
    enum class FullScreenOnNavigation { Leave, Keep };
    void navigate(const QString& address, FullScreenOnNavigation fullScreen = FullScreenOnNavigation::Leave);
    void reload();
    bool hasBeenNavigated() const { return !m_address.isEmpty(); }

    // Lets the page fill the screen when it asks; a pane not allowed refuses every such request.
    void allowFullScreen();
    bool isFullScreen() const;
    // The program's own full screen of an allowed pane: the same as a page's, which the page
    // cannot end.
    void enterFullScreen();
    void leaveFullScreen();

    // A real press of the user's in the view: the page may reach the desktop browser once.
    void noteUserGesture();

    // How the pane brings its page back by itself (every pane retries failed loads; the playback
    // pane also watches its media, the banner reloads after sleep).
    void setRecoveryOptions(const LoadRecovery::Options& options);

    // The page's main video: the largest video the viewer can see playing, in whatever frame (see
    // MainVideoWatcher).
    MainVideoState mainVideoState() const;
    // Its area in the view, in CSS pixels (0 without one): which of the page's videos it is.
    qint64 mainVideoArea() const;
    // Acts on the main video in whatever frame.
    void controlMainVideo(MainVideoCommand command);
    // While on, in the present and every later document of the pane, the main video fills the view
    // (the frames that hold it fill their parents, the video fills its frame, black around it);
    // off restores the page's own layout.
    void setMainVideoFillsView(bool fills);

    // How often a crashed renderer is brought back without the user asking, until the next
    // navigation or reload by the user.
    static constexpr int kAutomaticReloadLimit = 2;
    // How many documents the user asks for in one renderer before the pane moves to a fresh one.
    static constexpr int kNavigationsPerRenderer = 30;

Q_SIGNALS:
    void pageCreated(QWebEnginePage* page);
    void mainVideoStateChanged(tivora::web::MainVideoState state);
    // The view came to fill the screen, or went back into its window.
    void fullScreenChanged(bool on);

private:
    friend class PaneView;
    WebPane(WebContext& context, PaneView* view);
    void viewGoing();
    void ensurePage();
    void load(const QString& address);
    void reloadShown();
    void reloadByItself();
    QString currentAddress() const;
    void onRendererTerminated(QWebEnginePage::RenderProcessTerminationStatus status);
    void startRecovery();
    void moveToAFreshRendererWhenWorn();
    std::function<void(bool)> fullScreenNotifier();

    WebContext& m_context;
    PaneView* m_view;
    GuardedPage* m_page = nullptr;
    HangWatchdog* m_watchdog = nullptr;
    MainVideoWatcher* m_mainVideo = nullptr;
    QPointer<LoadRecovery> m_recovery;
    LoadRecovery::Options m_recoveryOptions;
    QString m_address;  // the last address asked for, exactly as given
    int m_automaticReloads = 0;
    int m_navigationsInRenderer = 0;
    bool m_replacingRenderer = false;
    bool m_fullScreenAllowed = false;
    bool m_mainVideoFillsView = false;
};

// The URL operations on the panes.
inline void navigatePane(WebPane& pane, const QString& url) { pane.navigate(url); }
inline void reloadPane(WebPane& pane) { pane.reload(); }

// True where QUrl would rewrite the text (an escape such as "%u0054" becomes "%25u0054").
bool needsInPageNavigation(const QString& address);

}  // namespace tivora::web
