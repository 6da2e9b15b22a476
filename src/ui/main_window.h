// SPDX-License-Identifier: MIT
#pragma once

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
class ChannelFinder;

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

private:
    void onTreeSelectionChanged(toolkit::SelectionChange change);
    void onTreeConfirmed();
    void onNumberBoxPressed();
    void onPlayClicked();
    void onLookupClicked();
    void onChatClicked();
    void onMenuEntryChosen(const MenuEntry& entry);
    void onChannelFound(int index);
    void leaveFullScreen();

    const MainWindowControls m_controls;
    DisplayState m_displayState;
    ChannelFinder* m_finder;
};

}  // namespace tivora::ui
