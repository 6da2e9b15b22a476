// SPDX-License-Identifier: MIT
#include "toolkit/menus.h"

#include "toolkit/window.h"

#include <QMenuBar>

namespace tivora::toolkit {

// Turns a flat run of rows into nested Qt menus. add() remembers the latest top-level menu and the
// latest submenu and hangs later rows on them, so a parent row has to come before its children.
MenuBarBuilder::MenuBarBuilder(Window& window) : m_window(window) {}

QAction* MenuBarBuilder::add(int level, std::string_view caption, std::string_view shortcut, bool opensSubmenu)
{
    const QString text = fromUtf8(caption);
    if (level == 0) {
        m_menu = m_window.menuBar()->addMenu(text);
        // Without this, a level 2 row would land in the previous menu's submenu instead of
        // returning null.
        m_submenu = nullptr;
        return m_menu->menuAction();
    }
    QMenu* parent = level == 1 ? m_menu : m_submenu;
    if (!parent)
        return nullptr;
    if (level == 1 && opensSubmenu) {
        m_submenu = parent->addMenu(text);
        return m_submenu->menuAction();
    }
    QAction* action = parent->addAction(text);
    if (!shortcut.empty()) {
        action->setShortcut(QKeySequence::fromString(fromUtf8(shortcut), QKeySequence::PortableText));
        // Also on the window, so that the key works while compact mode hides the menus.
        m_window.addAction(action);
    }
    return action;
}

}  // namespace tivora::toolkit
