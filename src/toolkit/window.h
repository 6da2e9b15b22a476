// SPDX-License-Identifier: MIT
#pragma once

#include "toolkit/endpoint_settings.h"
#include "toolkit/layout.h"

#include <QMainWindow>

#include <span>
#include <string_view>
#include <vector>

namespace tivora::toolkit {

enum class Background { Default, Black };

// Makes the HTML views a window's layout names. The toolkit only places them: what a view loads
// and how it behaves belongs to whoever provides it.
class ViewProvider {
public:
    // A view without a page yet, hidden until its window has painted once.
    virtual QWidget* createView(QWidget* parent) = 0;
    // The window has painted: the view starts at its layout address, unless it was told to load
    // something else in the meantime.
    virtual void startView(QWidget* view, const QString& address) = 0;

protected:
    ~ViewProvider() = default;
};

// A top-level window built from its layout: window settings plus a table of controls. Its width
// and height are the outer size, frame and title bar included; the user cannot resize it.
class Window : public QMainWindow {
    Q_OBJECT
public:
    Window(const WindowSpec& spec, std::span<const ControlSpec> controls, const EndpointSettings& settings,
           ViewProvider& views, QWidget* owner = nullptr);
    Q_DISABLE_COPY_MOVE(Window)

    const EndpointSettings& settings() const { return m_settings; }
    ViewProvider& views() const { return m_views; }

    // The control built for a row of the control table. It stays this window's control wherever
    // it is shown (a view whose page fills the screen lives in another window for a while).
    QWidget* controlAt(std::size_t row) const { return m_controls.at(row); }
    template <class T>
    T& controlAt(std::size_t row) const
    {
        auto* control = qobject_cast<T*>(m_controls.at(row));
        Q_ASSERT(control);
        return *control;
    }
    // A control by its layout name, for tools that know the layout only by its names; nullptr for
    // a name the layout does not have.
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

Q_SIGNALS:
    // Once, after the window's first paint, as its web views start: what the program needs only
    // once it is seen (the web engine, the session bus) starts from here.
    void firstPainted();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void applyOuterSize();
    void startViews();
    void applyTabOrder();

    struct PendingView {
        QWidget* view;
        QString address;
        bool visible;
    };
    std::vector<PendingView> m_pendingViews;  // web views that wait for the client area's first paint
    QWidget* m_surfaceMarker = nullptr;       // makes the window fit for them until they are there

    EndpointSettings m_settings;
    ViewProvider& m_views;
    std::span<const ControlSpec> m_table;
    std::vector<QWidget*> m_controls;  // one per row of m_table
    std::span<const std::string_view> m_focusOrder;
    QSize m_outerSize;
};

// Loads an owned, non-modal window: built afresh each time, except that a click while it is
// still open brings the open one to the front. It goes when closed, or with its owner.
Window* loadOwnedWindow(Window& owner, const WindowSpec& spec, std::span<const ControlSpec> controls);

}  // namespace tivora::toolkit
