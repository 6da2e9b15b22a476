// SPDX-License-Identifier: MIT
#include "ui/chat_window.h"

#include "toolkit/window.h"
#include "ui/main_window_layout.h"

namespace tivora::ui {

// A second call while the chat window is visible raises it instead of duplicating.
void openChatWindow(toolkit::Window& owner) { toolkit::loadOwnedWindow(owner, kChatWindowSpec, kChatWindowControls); }

}  // namespace tivora::ui
