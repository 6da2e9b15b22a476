// SPDX-License-Identifier: MIT
#pragma once

#include "toolkit/properties.h"
#include "toolkit/window.h"

namespace tivora::ui {

struct MenuEntry;

// The start window: the channel tree, the banner and playback panes, the bottom bar and the menu.
// Every handler is a short fixed sequence of reads and writes on the named controls.
class MainWindow final : public toolkit::Window {
    Q_OBJECT
public:
    explicit MainWindow(const toolkit::EndpointSettings& settings);

private:
    void onTreeSelectionChanged(toolkit::SelectionChange change);
    void onTreeConfirmed();
    void onNumberBoxPressed();
    void onPlayClicked();
    void onLookupClicked();
    void onChatClicked();
    void onMenuEntryChosen(const MenuEntry& entry);
};

}  // namespace tivora::ui
