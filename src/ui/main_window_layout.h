// SPDX-License-Identifier: MIT
#pragma once

#include "toolkit/layout.h"

#include <array>
#include <cstddef>
#include <string_view>

namespace tivora::ui {

// clang-format off
using toolkit::ButtonColours;
using toolkit::ControlKind;
using toolkit::ControlSpec;
using toolkit::Endpoint;
using toolkit::WindowSpec;

// The tree first, so that arrow keys zap at once; then the bottom bar from left to right, the
// compact layout's buttons, and the panes.
inline constexpr std::array<std::string_view, 10> kMainWindowFocusOrder{
    "树型框1", "编辑框1", "按钮2", "按钮3", "超级按钮1", "按钮1", "超级按钮3", "超级按钮2", "超文本浏览框2", "超文本浏览框1",
};

inline constexpr WindowSpec kMainWindowSpec{
    .name = "MainWindow",
    .caption = "Tivora网络电视3.0.4",
    .outerWidth = 739,
    .outerHeight = 625,
    .left = 50,
    .top = 50,
    .escapeCloses = false,
    .focusOrder = kMainWindowFocusOrder,
};

// Grey on beige, light cream under the pointer.
inline constexpr ButtonColours kWidthToggleColours{
    .normal = {{128, 128, 128}, {236, 233, 216}},
    .hot = {{128, 128, 128}, {255, 252, 235}},
    .pressed = {{128, 128, 128}, {236, 233, 216}},
};

// Green on black, red under the pointer: shown only on compact mode's black background.
inline constexpr ButtonColours kCompactButtonColours{
    .normal = {{0, 255, 0}, {0, 0, 0}},
    .hot = {{255, 0, 0}, {0, 0, 0}},
    .pressed = {{0, 255, 0}, {0, 0, 0}},
};

// Front to back: a control covers those listed after it.
inline constexpr std::array<ControlSpec, 11> kMainWindowControls{{
    {.name = "按钮3", .kind = ControlKind::PushButton, .left = 161, .top = 532, .width = 63, .height = 27,
     .text = "编号查询"},
    {.name = "超级按钮3", .kind = ControlKind::OwnerDrawnButton, .left = 367, .top = 458, .width = 56, .height = 24,
     .visible = false, .text = "总在最前", .colours = kCompactButtonColours},
    {.name = "超级按钮2", .kind = ControlKind::OwnerDrawnButton, .left = 440, .top = 458, .width = 56, .height = 24,
     .visible = false, .text = "完整模式", .colours = kCompactButtonColours},
    {.name = "超级按钮1", .kind = ControlKind::OwnerDrawnButton, .left = 471, .top = 18, .width = 24, .height = 18,
     .text = "<<", .parent = "分组框1", .colours = kWidthToggleColours},
    {.name = "按钮1", .kind = ControlKind::PushButton, .left = 669, .top = 532, .width = 55, .height = 27,
     .text = "聊天室", .font = {.face = "宋体", .pixelHeight = 12, .weight = 400}},
    {.name = "按钮2", .kind = ControlKind::PushButton, .left = 115, .top = 532, .width = 40, .height = 27,
     .text = "播放"},
    {.name = "编辑框1", .kind = ControlKind::NumberBox, .left = 10, .top = 532, .width = 96, .height = 27,
     .text = "请输入频道编号", .accessibleName = "请输入频道编号"},
    {.name = "树型框1", .kind = ControlKind::Tree, .left = 500, .top = 0, .width = 235, .height = 520,
     .accessibleName = "频道列表"},
    {.name = "分组框1", .kind = ControlKind::GroupBox, .left = 0, .top = 518, .width = 733, .height = 48,
     .accessibleName = "底部工具栏"},
    {.name = "超文本浏览框2", .kind = ControlKind::WebView, .left = 0, .top = 60, .width = 552, .height = 481,
     .address = {Endpoint::Portal, "/soft/1st.htm"}, .accessibleName = "播放窗口"},
    {.name = "超文本浏览框1", .kind = ControlKind::WebView, .left = 0, .top = 0, .width = 656, .height = 80,
     .address = {Endpoint::Portal, "/soft/ad/ad.htm"}, .accessibleName = "推荐窗口"},
}};

// The rows of the controls the main window's handlers work on.
inline constexpr std::size_t kLookupButtonRow = toolkit::rowOf(kMainWindowControls, "按钮3");
inline constexpr std::size_t kPinToggleRow = toolkit::rowOf(kMainWindowControls, "超级按钮3");
inline constexpr std::size_t kRestoreButtonRow = toolkit::rowOf(kMainWindowControls, "超级按钮2");
inline constexpr std::size_t kWidthToggleRow = toolkit::rowOf(kMainWindowControls, "超级按钮1");
inline constexpr std::size_t kChatButtonRow = toolkit::rowOf(kMainWindowControls, "按钮1");
inline constexpr std::size_t kPlayButtonRow = toolkit::rowOf(kMainWindowControls, "按钮2");
inline constexpr std::size_t kNumberBoxRow = toolkit::rowOf(kMainWindowControls, "编辑框1");
inline constexpr std::size_t kChannelTreeRow = toolkit::rowOf(kMainWindowControls, "树型框1");
inline constexpr std::size_t kPlaybackPaneRow = toolkit::rowOf(kMainWindowControls, "超文本浏览框2");
inline constexpr std::size_t kBannerPaneRow = toolkit::rowOf(kMainWindowControls, "超文本浏览框1");

inline constexpr WindowSpec kChatWindowSpec{
    .name = "ChatWindow",
    .caption = "Tivora 聊天室",
    .outerWidth = 367,
    .outerHeight = 431,
    .left = 50,
    .top = 50,
    .escapeCloses = true,
};

// The room title Tivora在线交谈 travels as "%u" escapes of its UTF-16 code units; the room is
// named by the portal's host, so every copy of the program joins the same one.
inline constexpr std::array<ControlSpec, 1> kChatWindowControls{{
    {.name = "超文本浏览框1", .kind = ControlKind::WebView, .left = 0, .top = 0, .width = 365, .height = 400,
     .address = {Endpoint::ChatService,
                 "/webchat/?color=6600FF&title=%u0054%u0069%u0076%u006F%u0072%u0061%u5728%u7EBF%u4EA4%u8C08&roomid=",
                 Endpoint::PortalHost},
     .accessibleName = "聊天室窗口"},
}};

// clang-format on

}  // namespace tivora::ui
