// SPDX-License-Identifier: MIT
#pragma once

#include "toolkit/endpoint_settings.h"
#include "toolkit/layout.h"

#include <QMainWindow>

#include <span>
#include <string_view>
#include <vector>

namespace tivora::toolkit {

class WebPane;

enum class Background { Default, Black };

// A top-level window built from its layout: window settings plus a table of controls. Its width
// and height are the outer size, frame and title bar included; the user cannot resize it.
class Window : public QMainWindow {
    Q_OBJECT
public:
    Window(const WindowSpec& spec, std::span<const ControlSpec> controls, const EndpointSettings& settings,
           QWidget* owner = nullptr);
    Q_DISABLE_COPY_MOVE(Window)

    const EndpointSettings& settings() const { return m_settings; }

    // A control of this window by its layout name; nullptr for a name the layout does not have.
    QWidget* control(std::string_view name) const;
    QWidget* clientArea() const;

    int outerWidth() const { return m_outerSize.width(); }
    int outerHeight() const { return m_outerSize.height(); }
    void setOuterWidth(int width);
    void setOuterHeight(int height);

    Background background() const;
    void setBackground(Background background);

    bool alwaysOnTop() const;
    void setAlwaysOnTop(bool on);

    // The top-level menu with this caption; when every one is hidden, so is the menu bar.
    bool menuVisible(std::string_view caption) const;
    void setMenuVisible(std::string_view caption, bool visible);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void applyOuterSize();
    void applyFocusOrder();
    void startWebPanes();

    struct PendingPane {
        WebPane* pane;
        QString address;
        bool visible;
    };
    std::vector<PendingPane> m_pendingPanes;  // web views that wait for the client area's first paint
    QWidget* m_surfaceMarker = nullptr;       // makes the window fit for them until they are there

    EndpointSettings m_settings;
    QSize m_outerSize;
    std::span<const std::string_view> m_focusOrder;
};

// Loads an owned, non-modal window: built afresh each time, except that a click while it is
// still open brings the open one to the front. It goes when closed, or with its owner.
Window* loadOwnedWindow(Window& owner, const WindowSpec& spec, std::span<const ControlSpec> controls);

}  // namespace tivora::toolkit
