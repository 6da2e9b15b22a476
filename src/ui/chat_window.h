// SPDX-License-Identifier: MIT
#pragma once

namespace tivora::toolkit {
class Window;
}

namespace tivora::ui {

// Opens the chat room in a window owned by the main window, not modal.
void openChatWindow(toolkit::Window& owner);

}  // namespace tivora::ui
