// SPDX-License-Identifier: MIT
#pragma once

#include <QtGlobal>

#include <string_view>

class QAction;
class QMenu;

namespace tivora::toolkit {

class Window;

// Builds a window's menu bar row by row, in display order. Level 0 is a menu on the bar, level 1
// an entry (or submenu head) of the latest menu, level 2 an entry of the latest submenu.
class MenuBarBuilder final {
public:
    explicit MenuBarBuilder(Window& window);
    Q_DISABLE_COPY_MOVE(MenuBarBuilder)

    // Returns the action that stands for the row: chosen by mouse or by its shortcut key.
    // Shortcuts stay active while their top-level menu is hidden.
    QAction* add(int level, std::string_view caption, std::string_view shortcut, bool opensSubmenu);

private:
    Window& m_window;
    QMenu* m_menu = nullptr;
    QMenu* m_submenu = nullptr;
};

}  // namespace tivora::toolkit
