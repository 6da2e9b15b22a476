// SPDX-License-Identifier: MIT
#include "ui/main_window.h"

#include "catalogue/catalogue.h"
#include "catalogue/channel_navigation.h"
#include "toolkit/desktop.h"
#include "toolkit/input_watch.h"
#include "toolkit/menus.h"
#include "toolkit/properties.h"
#include "ui/channel_finder.h"
#include "ui/chat_window.h"
#include "ui/display_operations.h"
#include "ui/main_window_layout.h"
#include "ui/menu_definition.h"
#include "ui/tv_view.h"
#include "web/web_context.h"
#include "web/web_pane.h"

#include <QAbstractButton>
#include <QAction>
#include <QShortcut>

namespace tivora::ui {

using catalogue::ChannelCatalogue;
using catalogue::ChannelChoice;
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
    toolkit::onClicked(&m_controls.widthToggle, this, [this] { toggleWidth(*this); });
    toolkit::onClicked(&m_controls.restoreButton, this, [this] { restoreFullMode(*this); });
    toolkit::onClicked(&m_controls.pinToggle, this, [this] { togglePin(*this); });

    // The playback pane may fill the screen while the user acts in this window (brought forward
    // over it): whatever the user does here, by key, shortcut or mouse, is done to the window as
    // the user sees it, with the pane back in its place.
    auto* input = new toolkit::InputWatch([this] { return this; }, this);
    input->aboutToAct = [this] { m_controls.playbackPane.leaveFullScreen(); };

    m_tvView = new TvView(m_controls.playbackPane,
                          {
                              .nextChannel = [this] { nextChannel(); },
                              .previousChannel = [this] { previousChannel(); },
                              .lastChannel = [this] { lastChannel(); },
                              .playCode = [this](const QString& code) { playChannel(catalogue::choiceOfCode(code)); },
                              .leave = [this] { setTvView(false); },
                          },
                          this);
    connect(&m_controls.playbackPane, &web::WebPane::fullScreenChanged, this, [this](bool on) { onTvViewChanged(on); });
    for (const QKeySequence& key : {QKeySequence(Qt::ALT | Qt::Key_Return), QKeySequence(Qt::ALT | Qt::Key_Enter)}) {
        auto* tvKey = new QShortcut(key, this);
        connect(tvKey, &QShortcut::activated, this, [this] { setTvView(true); });
    }
    // In this window BackSpace is the tree's (the number box edits with it).
    auto* back = new QShortcut(QKeySequence(Qt::Key_Backspace), &m_controls.channelTree);
    back->setContext(Qt::WidgetShortcut);
    connect(back, &QShortcut::activated, this, [this] { lastChannel(); });
}

void MainWindow::nextChannel() { playChannel(m_channels.next()); }

void MainWindow::previousChannel() { playChannel(m_channels.previous()); }

void MainWindow::lastChannel() { playChannel(m_channels.before()); }

void MainWindow::setTvView(bool on)
{
    if (on)
        m_controls.playbackPane.enterFullScreen();
    else
        m_controls.playbackPane.leaveFullScreen();
}

bool MainWindow::isTvView() const { return m_controls.playbackPane.isFullScreen(); }

QString MainWindow::currentChannelCode() const { return m_channels.current().code; }

QString MainWindow::currentChannelTitle() const { return catalogue::titleOf(m_channels.current()); }

QString MainWindow::tvBannerText() const { return m_tvView->bannerText(); }

void MainWindow::setTvViewOptions(const TvViewOptions& options) { m_tvView->setOptions(options); }

void MainWindow::bringToFront()
{
    QWidget* front = isTvView() ? m_controls.playbackPane.widget().window() : this;
    if (front->isMinimized())
        front->showNormal();
    front->raise();
    front->activateWindow();
}

// Every change of channel comes here: the tree's selection follows, the pane plays it (in the TV
// view, still filling the screen) and the banner names it there.
void MainWindow::playChannel(ChannelChoice choice)
{
    if (!choice.isChannel())
        return;
    if (choice.row >= 0)
        toolkit::showSelected(&m_controls.channelTree, choice.row);
    m_channels.watch(choice);
    const bool tvView = isTvView();
    m_controls.playbackPane.navigate(
        catalogue::channelPage(choice.code, settings()),
        tvView ? web::WebPane::FullScreenOnNavigation::Keep : web::WebPane::FullScreenOnNavigation::Leave);
    if (tvView)
        m_tvView->announce(choice.code, catalogue::nameOf(choice));
    Q_EMIT watchingChanged();
}

// The pane goes to a page that is no channel.
void MainWindow::playOther(const QString& address)
{
    m_channels.leaveChannels();
    web::navigatePane(m_controls.playbackPane, address);
    Q_EMIT watchingChanged();
}

// In the TV view the page's main video fills the pane, in this and every later document; a page
// without one shows as it is.
void MainWindow::onTvViewChanged(bool on)
{
    m_controls.playbackPane.setMainVideoFillsView(on);
    if (on) {
        m_tvView->started();
    } else {
        m_tvView->ended();
        if (m_channels.current().row >= 0)
            toolkit::showSelected(&m_controls.channelTree, m_channels.current().row);
    }
    Q_EMIT watchingChanged();
}

void MainWindow::onTreeSelectionChanged(toolkit::SelectionChange change)
{
    const int index = toolkit::selectedItem(&m_controls.channelTree);
    const EntryAction action = catalogue::actionOfIndex(index, settings());
    switch (action.kind) {
    case EntryAction::Kind::LoadInPlaybackPane:
        if (const ChannelChoice choice = catalogue::choiceOfRow(index); choice.isChannel())
            playChannel(choice);
        else
            playOther(action.url);
        break;
    case EntryAction::Kind::OpenInBrowser:
        // Walking the tree with the keys or dragging over it passes link leaves by: a click or
        // Return opens them (onTreeConfirmed), a selection set by the program at once.
        if (change == toolkit::SelectionChange::Choice)
            toolkit::openExternal(action.url);
        break;
    case EntryAction::Kind::Nothing:
        break;
    }
}

void MainWindow::onTreeConfirmed()
{
    const EntryAction action = catalogue::actionOfIndex(toolkit::selectedItem(&m_controls.channelTree), settings());
    if (action.kind == EntryAction::Kind::OpenInBrowser)
        toolkit::openExternal(action.url);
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

// The box's text exactly as it stands ("5" plays /soft/5.htm); a number is a channel.
void MainWindow::onPlayClicked()
{
    const QString text = toolkit::content(&m_controls.numberBox);
    if (toolkit::isDigitsOnly(text))
        playChannel(catalogue::choiceOfCode(text));
    else
        playOther(catalogue::channelPage(text, settings()));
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
        playOther(toolkit::compose(entry.address, settings()));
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
