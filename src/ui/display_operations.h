// SPDX-License-Identifier: MIT
#pragma once

namespace tivora::toolkit {
class Window;
}

namespace tivora::ui {

// The display operations of the main window. Each is a fixed sequence of property writes; none
// keeps state: the toggles decide from their buttons' captions, the pin entries from the window's
// always-on-top property.
void pinWindow(toolkit::Window& window);
void unpinWindow(toolkit::Window& window);
void enterCompactMode(toolkit::Window& window);
void restoreFullMode(toolkit::Window& window);
void widenWindow(toolkit::Window& window);
void narrowWindow(toolkit::Window& window);
void toggleWidth(toolkit::Window& window);
void togglePin(toolkit::Window& window);

}  // namespace tivora::ui
