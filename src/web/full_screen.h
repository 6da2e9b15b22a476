// SPDX-License-Identifier: MIT
#pragma once

#include <functional>

class QWebEnginePage;
class QWidget;

namespace tivora::web {

// Lets a pane's page take the whole screen (the HTML Fullscreen API: a player's button, a
// double-click on a video). The same view, its page still running, moves into a window that fills
// the screen its window is on; Esc, the page's own exit, a navigation of the pane or closing that
// window put it back exactly where it was: its parent, geometry, stacking, place in the tab order
// and the focus. While it fills the screen, each shortcut of its window first puts it back and then
// does what it does. `changed` hears each time the view comes to fill the screen and goes back.
void acceptFullScreenRequests(QWidget& view, QWebEnginePage* page, const std::function<void(bool)>& changed);

// The program's own request: the view fills the screen the same way, whatever its page does. A
// page's exit ends that only where the page's own request began it.
void enterFullScreen(QWidget& view, QWebEnginePage* page, const std::function<void(bool)>& changed);
// The view's next document keeps the screen: the exit that the engine sends for a full-screen
// document as it goes is not the viewer's.
void keepFullScreenThroughNavigation(QWidget& view);

bool isShownFullScreen(const QWidget& view);
// Puts the view back into its window, if it fills the screen.
void leaveFullScreen(QWidget& view);
// The window the view belongs to, also while it fills the screen in another.
QWidget* homeWindowOf(const QWidget& view);

}  // namespace tivora::web
