// SPDX-License-Identifier: MIT
#pragma once

#include "catalogue/channel_order.h"
#include "toolkit/controls.h"
#include "toolkit/properties.h"
#include "toolkit/window.h"

class QAbstractButton;

namespace tivora::web {
class WebContext;
class WebPane;
}  // namespace tivora::web

namespace tivora::ui {

struct MenuEntry;
struct TvViewOptions;
class ChannelFinder;
class TvView;

// The main window's controls by what they are for, each the one its layout row names.
struct MainWindowControls {
    toolkit::TreeControl& channelTree;         // 树型框1
    toolkit::NumberBox& numberBox;             // 编辑框1
    QAbstractButton& playButton;               // 按钮2
    QAbstractButton& lookupButton;             // 按钮3
    QAbstractButton& chatButton;               // 按钮1
    toolkit::OwnerDrawnButton& widthToggle;    // 超级按钮1
    toolkit::OwnerDrawnButton& restoreButton;  // 超级按钮2
    toolkit::OwnerDrawnButton& pinToggle;      // 超级按钮3
    web::WebPane& playbackPane;                // 超文本浏览框2
    web::WebPane& bannerPane;                  // 超文本浏览框1
};

// What the two toggle buttons do on their next click; their captions say it.
enum class WidthToggle { Narrows, Widens };
enum class PinToggle { Pins, Unpins };

struct DisplayState {
    WidthToggle widthToggle = WidthToggle::Narrows;
    PinToggle pinToggle = PinToggle::Pins;
};

// The start window: the channel tree, the banner and playback panes, the bottom bar and the menu.
// Every handler is a short fixed sequence of reads and writes on the window's controls.
class MainWindow final : public toolkit::Window {
    Q_OBJECT
public:
    MainWindow(const toolkit::EndpointSettings& settings, web::WebContext& web);

    const MainWindowControls& controls() const { return m_controls; }
    DisplayState& displayState() { return m_displayState; }
    ChannelFinder& channelFinder() const { return *m_finder; }

    // Watching: what the TV view's keys and the desktop's media controls do.
    void nextChannel();      // Page Down: the next channel row in the tree's order (wrapping)
    void previousChannel();  // Page Up
    void lastChannel();      // BackSpace: the channel watched before the current one
    // The program's own full-screen TV view of the playback pane (Alt+Return).
    void setTvView(bool on);
    bool isTvView() const;
    QString currentChannelCode() const;   // "513"; empty when no channel plays
    QString currentChannelTitle() const;  // as the tree shows it, the bare code where it has none
    void bringToFront();                  // raises and activates the TV view's window while it shows
    web::WebPane& playbackPane() const { return m_controls.playbackPane; }
    // What the TV view's banner shows now, empty when nothing.
    QString tvBannerText() const;
    void setTvViewOptions(const TvViewOptions& options);

Q_SIGNALS:
    // The channel changed, or the TV view was entered or left.
    void watchingChanged();

private:
    void playChannel(catalogue::ChannelChoice choice);  // by value: it may be the history's own
    void playOther(const QString& address);
    void onTvViewChanged(bool on);
    void onTreeSelectionChanged(toolkit::SelectionChange change);
    void onTreeConfirmed();
    void onNumberBoxPressed();
    void onPlayClicked();
    void onLookupClicked();
    void onChatClicked();
    void onMenuEntryChosen(const MenuEntry& entry);
    void onChannelFound(int index);

    const MainWindowControls m_controls;
    DisplayState m_displayState;
    ChannelFinder* m_finder;
    catalogue::ChannelHistory m_channels;
    TvView* m_tvView = nullptr;
};

}  // namespace tivora::ui
