// SPDX-License-Identifier: MIT
#pragma once

class QWidget;

namespace tivora::toolkit {

// Lets the page of a web pane take the whole screen (the HTML Fullscreen API: a player's button, a
// double-click on a video). The same view, its page still running, moves into a window that fills
// the screen its window is on; Esc, the page's own exit, a navigation of the pane or closing that
// window put it back exactly where it was: its parent, geometry, stacking, place in the tab order
// and the focus. While it fills the screen, each shortcut of its window first puts it back and then
// does what it does. A pane not allowed refuses every such request.
void allowFullScreen(QWidget* pane);

bool isFullScreen(const QWidget* pane);

}  // namespace tivora::toolkit
