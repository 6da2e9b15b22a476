// SPDX-License-Identifier: MIT
#pragma once

namespace tivora::ui {

class MainWindow;

// The display operations of the main window. Each is a fixed sequence of property writes. The
// toggles decide from the window's display state (what their buttons' next click does, which
// their captions say); the pin entries from the window's always-on-top property.
void pinWindow(MainWindow& window);
void unpinWindow(MainWindow& window);
void enterCompactMode(MainWindow& window);
void restoreFullMode(MainWindow& window);
void widenWindow(MainWindow& window);
void narrowWindow(MainWindow& window);
void toggleWidth(MainWindow& window);
void togglePin(MainWindow& window);

}  // namespace tivora::ui
