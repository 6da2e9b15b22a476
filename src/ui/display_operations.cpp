// SPDX-License-Identifier: MIT
#include "ui/display_operations.h"

#include "toolkit/properties.h"
#include "ui/main_window.h"
#include "ui/menu_definition.h"
#include "web/web_pane.h"

#include <QAbstractButton>

namespace tivora::ui {

namespace {

using toolkit::Background;

// The width toggle names the width it leads to; the pin toggle names what its next click does.
QString widthCaption(WidthToggle toggle)
{
    return toggle == WidthToggle::Narrows ? QStringLiteral("<<") : QStringLiteral(">>");
}

QString pinCaption(PinToggle toggle)
{
    return toggle == PinToggle::Pins ? QStringLiteral("总在最前") : QStringLiteral("取消置顶");
}

void setWidthToggle(MainWindow& window, WidthToggle toggle)
{
    // State and caption change together here; toggleWidth() decides by the state alone and does
    // not read the caption.
    window.displayState().widthToggle = toggle;
    toolkit::setCaption(&window.controls().widthToggle, widthCaption(toggle));
}

void setPinToggle(MainWindow& window, PinToggle toggle)
{
    window.displayState().pinToggle = toggle;
    toolkit::setCaption(&window.controls().pinToggle, pinCaption(toggle));
}

}  // namespace

void pinWindow(MainWindow& window)
{
    if (!window.alwaysOnTop())
        window.setAlwaysOnTop(true);
}

void unpinWindow(MainWindow& window)
{
    // The pin toggle is left as it was: if it had pinned the window and this unpins it, its next
    // click only unpins again and the one after that pins.
    if (window.alwaysOnTop())
        window.setAlwaysOnTop(false);
}

void enterCompactMode(MainWindow& window)
{
    // The stored width toggle and the chat button's place are not touched here; restoreFullMode()
    // sets both afresh.
    const MainWindowControls& controls = window.controls();
    window.setOuterWidth(508);
    window.setOuterHeight(516);
    window.setBackground(Background::Black);
    // The menu bar itself goes only when no menu in it is left visible, which gives its height to
    // the client area.
    for (std::string_view menu : kTopLevelMenus)
        window.setMenuVisible(menu, false);
    // The pane moves up from 60 to the top edge; its 455 pixels leave 61 of the outer height of
    // 516 for the frame and title bar.
    toolkit::setTop(&controls.playbackPane.widget(), 0);
    toolkit::setHeight(&controls.playbackPane.widget(), 455);
    toolkit::setShown(&controls.restoreButton, true);
    toolkit::setShown(&controls.pinToggle, true);
}

void restoreFullMode(MainWindow& window)
{
    // Comes back at the full width even if the window was narrow before compact mode. The chat
    // button and the width toggle are therefore set to match 739, or the next toggle click would
    // widen a window that is already wide.
    const MainWindowControls& controls = window.controls();
    window.setOuterWidth(739);
    window.setOuterHeight(625);
    window.setBackground(Background::Default);
    for (std::string_view menu : kTopLevelMenus)
        window.setMenuVisible(menu, true);
    toolkit::setTop(&controls.playbackPane.widget(), 60);
    toolkit::setHeight(&controls.playbackPane.widget(), 481);
    toolkit::setLeft(&controls.chatButton, 669);
    setWidthToggle(window, WidthToggle::Narrows);
    toolkit::setShown(&controls.restoreButton, false);
    // Hiding the toggle does not unpin: a window pinned in compact mode stays on top, and the
    // toggle keeps its state for the next time it is shown.
    toolkit::setShown(&controls.pinToggle, false);
}

void widenWindow(MainWindow& window)
{
    window.setOuterWidth(739);
    toolkit::setLeft(&window.controls().chatButton, 669);
    setWidthToggle(window, WidthToggle::Narrows);
}

void narrowWindow(MainWindow& window)
{
    window.setOuterWidth(508);
    // At its wide position of 669 the button would lie outside a window 508 wide.
    toolkit::setLeft(&window.controls().chatButton, 400);
    setWidthToggle(window, WidthToggle::Widens);
}

void toggleWidth(MainWindow& window)
{
    // Each branch ends by storing the opposite state, so successive clicks alternate between 508
    // and 739.
    switch (window.displayState().widthToggle) {
    case WidthToggle::Narrows:
        narrowWindow(window);
        break;
    case WidthToggle::Widens:
        widenWindow(window);
        break;
    }
}

// The pin toggle follows the pin state only as far as it has set it itself: pinned through the
// menu, its first click pins (already pinned) and only the second unpins.
void togglePin(MainWindow& window)
{
    switch (window.displayState().pinToggle) {
    case PinToggle::Pins:
        window.setAlwaysOnTop(true);
        setPinToggle(window, PinToggle::Unpins);
        break;
    case PinToggle::Unpins:
        window.setAlwaysOnTop(false);
        setPinToggle(window, PinToggle::Pins);
        break;
    }
}

}  // namespace tivora::ui
