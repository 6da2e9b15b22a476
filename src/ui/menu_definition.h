// SPDX-License-Identifier: MIT
#pragma once

#include "toolkit/endpoint_settings.h"

#include <array>
#include <string_view>

namespace tivora::ui {

enum class MenuAction {
    None,  // a top-level menu or a submenu head: choosing it only opens it
    OpenExternal,
    ShowPlaybackHome,
    ReloadBanner,
    ReloadPlayback,
    PinWindow,
    UnpinWindow,
    EnterCompactMode,
    WidenWindow,
};

// One row of the menu: level 0 is a menu on the bar, 1 an entry of it, 2 an entry of a submenu.
struct MenuEntry {
    int level = 0;
    std::string_view caption;
    std::string_view shortcut;
    MenuAction action = MenuAction::None;
    toolkit::Address address;
};

extern const std::array<MenuEntry, 45> kMenuDefinition;

// The six top-level menus in the order compact mode hides them and full mode shows them again.
inline constexpr std::array<std::string_view, 6> kTopLevelMenus{" 窗口 ", " 体育 ", " 娱乐 ",
                                                                " 反馈 ", " 工具 ", " 帮助"};

}  // namespace tivora::ui
