// SPDX-License-Identifier: MIT
#pragma once

#include "toolkit/endpoint_settings.h"

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace tivora::toolkit {

enum class ControlKind { PushButton, OwnerDrawnButton, NumberBox, Tree, GroupBox, WebView };

struct Rgb {
    int red = 0;
    int green = 0;
    int blue = 0;
};

struct StateColours {
    Rgb foreground;
    Rgb background;
};

// Colours of an owner-drawn button in its three states.
struct ButtonColours {
    StateColours normal;
    StateColours hot;
    StateColours pressed;
};

// An empty face means the toolkit's default font.
struct FontSpec {
    std::string_view face;
    int pixelHeight = 0;
    int weight = 400;
};

// One row of a window's control table. Rows are listed front to back: a control covers the
// controls listed after it where they overlap.
struct ControlSpec {
    std::string_view name;
    ControlKind kind = ControlKind::PushButton;
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool visible = true;
    std::string_view text;    // caption of a button, content of an edit box
    Address address;          // start address of a web view
    std::string_view parent;  // empty: the window's client area
    FontSpec font;
    ButtonColours colours;  // owner-drawn buttons only
    // What assistive tools call the control; empty: its caption as it stands.
    std::string_view accessibleName;
};

struct WindowSpec {
    std::string_view name;
    std::string_view caption;
    int outerWidth = 0;  // frame and title bar included
    int outerHeight = 0;
    int left = 0;  // first placement on the screen
    int top = 0;
    bool escapeCloses = false;
    // The order Tab visits the controls in; the first one has the focus when the window opens.
    std::span<const std::string_view> focusOrder;
};

// The row of a control table that names `name`, found while compiling: a name the table does not
// have is a compile error, so a window's typed handles always point at the controls meant.
template <std::size_t N>
consteval std::size_t rowOf(const std::array<ControlSpec, N>& table, std::string_view name)
{
    for (std::size_t row = 0; row < N; ++row) {
        if (table[row].name == name)
            return row;
    }
    throw "the control table has no control of that name";
}

}  // namespace tivora::toolkit
