// SPDX-License-Identifier: MIT
#include "ui/main_window.h"

#include "catalogue/catalogue.h"
#include "catalogue/channel_navigation.h"
#include "toolkit/desktop.h"
#include "toolkit/full_screen.h"
#include "toolkit/menus.h"
#include "toolkit/properties.h"
#include "toolkit/web_pane.h"
#include "ui/chat_window.h"
#include "ui/display_operations.h"
#include "ui/main_window_layout.h"
#include "ui/menu_definition.h"

#include <QAction>

namespace tivora::ui {

using catalogue::ChannelCatalogue;
using catalogue::EntryAction;

MainWindow::MainWindow(const toolkit::EndpointSettings& settings)
    : toolkit::Window(kMainWindowSpec, kMainWindowControls, settings)
{
    toolkit::fillTree(control("树型框1"), ChannelCatalogue::size(), [](int index) {
        const catalogue::CatalogueItem& item = ChannelCatalogue::item(index);
        return toolkit::TreeRow{item.text, item.level};
    });

    toolkit::MenuBarBuilder menu(*this);
    for (const MenuEntry& entry : kMenuDefinition) {
        QAction* action = menu.add(entry.level, entry.caption, entry.shortcut, entry.action == MenuAction::None);
        if (action && entry.action != MenuAction::None)
            connect(action, &QAction::triggered, this, [this, &entry] { onMenuEntryChosen(entry); });
    }

    // Only the playback pane: a banner or the chat room has no business taking the screen.
    toolkit::allowFullScreen(control("超文本浏览框2"));
    // The playback pane reloads a channel whose picture stalled; the banner reloads after sleep.
    if (auto* pane = qobject_cast<toolkit::WebPane*>(control("超文本浏览框2")))
        pane->setRecoveryOptions({.watchMedia = true});
    if (auto* pane = qobject_cast<toolkit::WebPane*>(control("超文本浏览框1")))
        pane->setRecoveryOptions({.reloadOnWake = true});

    toolkit::onSelectionChanged(control("树型框1"), this,
                                [this](toolkit::SelectionChange change) { onTreeSelectionChanged(change); });
    toolkit::onConfirmed(control("树型框1"), this, [this] { onTreeConfirmed(); });
    toolkit::onLeftButtonPressed(control("编辑框1"), this, [this] { onNumberBoxPressed(); });
    toolkit::onClicked(control("按钮2"), this, [this] { onPlayClicked(); });
    toolkit::onClicked(control("按钮3"), this, [this] { onLookupClicked(); });
    toolkit::onClicked(control("按钮1"), this, [this] { onChatClicked(); });
    toolkit::onClicked(control("超级按钮1"), this, [this] { toggleWidth(*this); });
    toolkit::onClicked(control("超级按钮2"), this, [this] { restoreFullMode(*this); });
    toolkit::onClicked(control("超级按钮3"), this, [this] { togglePin(*this); });
}

void MainWindow::onTreeSelectionChanged(toolkit::SelectionChange change)
{
    const EntryAction action = catalogue::actionOfIndex(toolkit::selectedItem(control("树型框1")), settings());
    switch (action.kind) {
    case EntryAction::Kind::LoadInPlaybackPane:
        toolkit::navigatePane(control("超文本浏览框2"), action.url);
        break;
    case EntryAction::Kind::OpenInBrowser:
        // Walking the tree with the keys passes link leaves by; a click or Return opens them.
        if (change == toolkit::SelectionChange::Choice)
            toolkit::openExternal(action.url);
        break;
    case EntryAction::Kind::Nothing:
        break;
    }
}

void MainWindow::onTreeConfirmed()
{
    const EntryAction action = catalogue::actionOfIndex(toolkit::selectedItem(control("树型框1")), settings());
    if (action.kind == EntryAction::Kind::OpenInBrowser)
        toolkit::openExternal(action.url);
}

void MainWindow::onNumberBoxPressed() { toolkit::setContent(control("编辑框1"), QString()); }

void MainWindow::onPlayClicked()
{
    toolkit::navigatePane(control("超文本浏览框2"),
                          catalogue::channelPage(toolkit::content(control("编辑框1")), settings()));
}

void MainWindow::onLookupClicked() { toolkit::openExternal(catalogue::channelCodeListPage(settings())); }

void MainWindow::onChatClicked() { openChatWindow(*this); }

void MainWindow::onMenuEntryChosen(const MenuEntry& entry)
{
    switch (entry.action) {
    case MenuAction::None:
        break;
    case MenuAction::OpenExternal:
        toolkit::openExternal(toolkit::compose(entry.address, settings()));
        break;
    case MenuAction::ShowPlaybackHome:
        toolkit::navigatePane(control("超文本浏览框2"), toolkit::compose(entry.address, settings()));
        break;
    case MenuAction::ReloadBanner:
        toolkit::reloadPane(control("超文本浏览框1"));
        break;
    case MenuAction::ReloadPlayback:
        toolkit::reloadPane(control("超文本浏览框2"));
        break;
    case MenuAction::PinWindow:
        pinWindow(*this);
        break;
    case MenuAction::UnpinWindow:
        unpinWindow(*this);
        break;
    case MenuAction::EnterCompactMode:
        enterCompactMode(*this);
        break;
    case MenuAction::WidenWindow:
        widenWindow(*this);
        break;
    }
}

}  // namespace tivora::ui
