// SPDX-License-Identifier: MIT
#include "ui/display_operations.h"

#include "toolkit/properties.h"
#include "toolkit/window.h"
#include "ui/menu_definition.h"

namespace tivora::ui {

namespace {

using toolkit::Background;

// The width toggle names the width it leads to; the pin toggle names what its next click does.
constexpr QStringView kCaptionWhileWide = u"<<";
constexpr QStringView kCaptionWhileNarrow = u">>";
constexpr QStringView kCaptionToPin = u"总在最前";
constexpr QStringView kCaptionToUnpin = u"取消置顶";

}  // namespace

void pinWindow(toolkit::Window& window)
{
    if (!window.alwaysOnTop())
        window.setAlwaysOnTop(true);
}

void unpinWindow(toolkit::Window& window)
{
    if (window.alwaysOnTop())
        window.setAlwaysOnTop(false);
}

void enterCompactMode(toolkit::Window& window)
{
    window.setOuterWidth(508);
    window.setOuterHeight(516);
    window.setBackground(Background::Black);
    for (std::string_view menu : kTopLevelMenus)
        window.setMenuVisible(menu, false);
    toolkit::setTop(window.control("超文本浏览框2"), 0);
    toolkit::setHeight(window.control("超文本浏览框2"), 455);
    toolkit::setShown(window.control("超级按钮2"), true);
    toolkit::setShown(window.control("超级按钮3"), true);
}

void restoreFullMode(toolkit::Window& window)
{
    window.setOuterWidth(739);
    window.setOuterHeight(625);
    window.setBackground(Background::Default);
    for (std::string_view menu : kTopLevelMenus)
        window.setMenuVisible(menu, true);
    toolkit::setTop(window.control("超文本浏览框2"), 60);
    toolkit::setHeight(window.control("超文本浏览框2"), 481);
    toolkit::setLeft(window.control("按钮1"), 669);
    toolkit::setCaption(window.control("超级按钮1"), kCaptionWhileWide.toString());
    toolkit::setShown(window.control("超级按钮2"), false);
    toolkit::setShown(window.control("超级按钮3"), false);
}

void widenWindow(toolkit::Window& window)
{
    window.setOuterWidth(739);
    toolkit::setLeft(window.control("按钮1"), 669);
    toolkit::setCaption(window.control("超级按钮1"), kCaptionWhileWide.toString());
}

void narrowWindow(toolkit::Window& window)
{
    window.setOuterWidth(508);
    toolkit::setLeft(window.control("按钮1"), 400);
    toolkit::setCaption(window.control("超级按钮1"), kCaptionWhileNarrow.toString());
}

void toggleWidth(toolkit::Window& window)
{
    if (toolkit::caption(window.control("超级按钮1")) == kCaptionWhileWide) {
        narrowWindow(window);
        return;
    }
    if (toolkit::caption(window.control("超级按钮1")) == kCaptionWhileNarrow)
        widenWindow(window);
}

void togglePin(toolkit::Window& window)
{
    if (toolkit::caption(window.control("超级按钮3")) == kCaptionToPin) {
        window.setAlwaysOnTop(true);
        toolkit::setCaption(window.control("超级按钮3"), kCaptionToUnpin.toString());
        return;
    }
    if (toolkit::caption(window.control("超级按钮3")) == kCaptionToUnpin) {
        window.setAlwaysOnTop(false);
        toolkit::setCaption(window.control("超级按钮3"), kCaptionToPin.toString());
    }
}

}  // namespace tivora::ui
