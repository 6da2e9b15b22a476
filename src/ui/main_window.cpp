// SPDX-License-Identifier: MIT
#include "ui/main_window.h"

#include "catalogue/catalogue.h"
#include "catalogue/channel_navigation.h"
#include "toolkit/desktop.h"
#include "toolkit/menus.h"
#include "toolkit/properties.h"
#include "ui/channel_finder.h"
#include "ui/chat_window.h"
#include "ui/display_operations.h"
#include "ui/main_window_layout.h"
#include "ui/menu_definition.h"
#include "web/web_context.h"
#include "web/web_pane.h"

#include <QAbstractButton>
#include <QAction>

namespace tivora::ui {

using catalogue::ChannelCatalogue;
using catalogue::EntryAction;
using toolkit::NumberBox;
using toolkit::OwnerDrawnButton;
using toolkit::TreeControl;

MainWindow::MainWindow(const toolkit::EndpointSettings& settings, web::WebContext& web)
    : toolkit::Window(kMainWindowSpec, kMainWindowControls, settings, web),
      m_controls{
          .channelTree = controlAt<TreeControl>(kChannelTreeRow),
          .numberBox = controlAt<NumberBox>(kNumberBoxRow),
          .playButton = controlAt<QAbstractButton>(kPlayButtonRow),
          .lookupButton = controlAt<QAbstractButton>(kLookupButtonRow),
          .chatButton = controlAt<QAbstractButton>(kChatButtonRow),
          .widthToggle = controlAt<OwnerDrawnButton>(kWidthToggleRow),
          .restoreButton = controlAt<OwnerDrawnButton>(kRestoreButtonRow),
          .pinToggle = controlAt<OwnerDrawnButton>(kPinToggleRow),
          .playbackPane = web::WebPane::of(*controlAt(kPlaybackPaneRow)),
          .bannerPane = web::WebPane::of(*controlAt(kBannerPaneRow)),
      },
      m_finder(new ChannelFinder(
          m_controls.channelTree, [this](int index) { onChannelFound(index); }, this))
{
    toolkit::fillTree(&m_controls.channelTree, ChannelCatalogue::size(), [](int index) {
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
    m_controls.playbackPane.allowFullScreen();
    // Every pane retries a page that failed; the playback pane reloads a channel whose picture
    // stalled, the banner reloads after sleep.
    m_controls.playbackPane.setRecoveryOptions({.watchMedia = true});
    m_controls.bannerPane.setRecoveryOptions({.reloadOnWake = true});

    toolkit::onSelectionChanged(&m_controls.channelTree, this,
                                [this](toolkit::SelectionChange change) { onTreeSelectionChanged(change); });
    toolkit::onConfirmed(&m_controls.channelTree, this, [this] { onTreeConfirmed(); });
    toolkit::onFindTyped(&m_controls.channelTree, this, [this](const QString& text) { m_finder->openWith(text); });
    // Beside the menu's shortcuts (function keys, Ctrl+B, Ctrl+T), on the window like theirs.
    auto* find = new QAction(this);
    find->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    addAction(find);
    connect(find, &QAction::triggered, this, [this] { m_finder->open(); });
    toolkit::onLeftButtonPressed(&m_controls.numberBox, this, [this] { onNumberBoxPressed(); });
    toolkit::onClicked(&m_controls.playButton, this, [this] { onPlayClicked(); });
    toolkit::onClicked(&m_controls.lookupButton, this, [this] { onLookupClicked(); });
    toolkit::onClicked(&m_controls.chatButton, this, [this] { onChatClicked(); });
    toolkit::onClicked(&m_controls.widthToggle, this, [this] {
        leaveFullScreen();
        toggleWidth(*this);
    });
    toolkit::onClicked(&m_controls.restoreButton, this, [this] {
        leaveFullScreen();
        restoreFullMode(*this);
    });
    toolkit::onClicked(&m_controls.pinToggle, this, [this] {
        leaveFullScreen();
        togglePin(*this);
    });
}

// The playback pane may fill the screen while the user acts in this window (brought forward over
// it): what the window does then, it does to the window as the user sees it, with the pane back.
void MainWindow::leaveFullScreen() { m_controls.playbackPane.leaveFullScreen(); }

void MainWindow::onTreeSelectionChanged(toolkit::SelectionChange change)
{
    const EntryAction action = catalogue::actionOfIndex(toolkit::selectedItem(&m_controls.channelTree), settings());
    switch (action.kind) {
    case EntryAction::Kind::LoadInPlaybackPane:
        web::navigatePane(m_controls.playbackPane, action.url);
        break;
    case EntryAction::Kind::OpenInBrowser:
        // Walking the tree with the keys or dragging over it passes link leaves by: a click or
        // Return opens them (onTreeConfirmed), a selection set by the program at once.
        if (change == toolkit::SelectionChange::Choice) {
            leaveFullScreen();
            toolkit::openExternal(action.url);
        }
        break;
    case EntryAction::Kind::Nothing:
        break;
    }
}

void MainWindow::onTreeConfirmed()
{
    const EntryAction action = catalogue::actionOfIndex(toolkit::selectedItem(&m_controls.channelTree), settings());
    if (action.kind == EntryAction::Kind::OpenInBrowser) {
        leaveFullScreen();
        toolkit::openExternal(action.url);
    }
}

// A channel chosen in the find field plays as its row chosen in the tree, which then shows it
// selected; chosen again while selected, it plays again.
void MainWindow::onChannelFound(int index)
{
    if (toolkit::selectedItem(&m_controls.channelTree) == index)
        onTreeSelectionChanged(toolkit::SelectionChange::Choice);
    else
        toolkit::selectItem(&m_controls.channelTree, index);
}

void MainWindow::onNumberBoxPressed() { toolkit::setContent(&m_controls.numberBox, QString()); }

void MainWindow::onPlayClicked()
{
    web::navigatePane(m_controls.playbackPane,
                      catalogue::channelPage(toolkit::content(&m_controls.numberBox), settings()));
}

void MainWindow::onLookupClicked()
{
    leaveFullScreen();
    toolkit::openExternal(catalogue::channelCodeListPage(settings()));
}

void MainWindow::onChatClicked()
{
    leaveFullScreen();
    openChatWindow(*this);
}

void MainWindow::onMenuEntryChosen(const MenuEntry& entry)
{
    leaveFullScreen();
    switch (entry.action) {
    case MenuAction::None:
        break;
    case MenuAction::OpenExternal:
        toolkit::openExternal(toolkit::compose(entry.address, settings()));
        break;
    case MenuAction::ShowPlaybackHome:
        web::navigatePane(m_controls.playbackPane, toolkit::compose(entry.address, settings()));
        break;
    case MenuAction::ReloadBanner:
        web::reloadPane(m_controls.bannerPane);
        break;
    case MenuAction::ReloadPlayback:
        web::reloadPane(m_controls.playbackPane);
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
