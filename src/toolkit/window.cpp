// SPDX-License-Identifier: MIT
#include "toolkit/window.h"

#include "toolkit/controls.h"

#include <QCloseEvent>
#include <QEvent>
#include <QGroupBox>
#include <QMenuBar>
#include <QPushButton>
#include <QQuickWidget>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QTreeWidget>
#include <QWindow>

#include <algorithm>
#include <ranges>
#include <utility>

namespace tivora::toolkit {

namespace {

constexpr Qt::WindowFlags kFixedFrameFlags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                             Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                                             Qt::WindowCloseButtonHint;

QWidget* createControl(const ControlSpec& spec, QWidget* parent, ViewProvider& views)
{
    const QString text = fromUtf8(spec.text);
    switch (spec.kind) {
    case ControlKind::PushButton: {
        auto* button = new QPushButton(text, parent);
        button->setAutoDefault(false);
        return button;
    }
    case ControlKind::OwnerDrawnButton: {
        auto* button = new OwnerDrawnButton(spec.colours, parent);
        button->setText(text);
        return button;
    }
    case ControlKind::NumberBox: {
        auto* box = new NumberBox(parent);
        box->setText(text);
        box->setCursorPosition(0);
        return box;
    }
    case ControlKind::Tree: {
        auto* tree = new TreeControl(parent);
        tree->setHeaderHidden(true);
        tree->setColumnCount(1);
        tree->setSelectionMode(QAbstractItemView::SingleSelection);
        tree->setUniformRowHeights(true);
        tree->setSortingEnabled(false);
        return tree;
    }
    case ControlKind::GroupBox: {
        // Opaque, so that it covers what lies behind it like any other control.
        auto* group = new QGroupBox(parent);
        group->setAutoFillBackground(true);
        return group;
    }
    case ControlKind::WebView: {
        QWidget* view = views.createView(parent);  // started in Window::startViews()
        // The focus goes to the inner widget that draws the page (the view's focus proxy, right
        // after the view in the focus chain); a view that takes none itself cannot be given a
        // place in the tab order (see Window::applyTabOrder()).
        view->setFocusPolicy(Qt::StrongFocus);
        return view;
    }
    }
    return nullptr;
}

void applyFont(QWidget* control, const FontSpec& font)
{
    if (font.face.empty())
        return;
    QFont f(fromUtf8(font.face));
    f.setPixelSize(font.pixelHeight);
    f.setWeight(static_cast<QFont::Weight>(font.weight));
    f.setItalic(false);
    f.setUnderline(false);
    f.setStrikeOut(false);
    control->setFont(f);
}

// A control without a name of its own is announced by its caption as it stands, so a toggle's
// new caption is heard at once; panes, the tree, the bar and the number box are named for their use.
void applyAccessibleName(QWidget* control, std::string_view name)
{
    if (!name.empty())
        control->setAccessibleName(fromUtf8(name));
}

}  // namespace

Window::Window(const WindowSpec& spec, std::span<const ControlSpec> controls, const EndpointSettings& settings,
               ViewProvider& views, QWidget* owner)
    : QMainWindow(owner, kFixedFrameFlags),
      m_settings(settings),
      m_views(views),
      m_table(controls),
      m_controls(controls.size(), nullptr),
      m_focusOrder(spec.focusOrder),
      m_outerSize(spec.outerWidth, spec.outerHeight)
{
    setObjectName(fromUtf8(spec.name));
    setWindowTitle(fromUtf8(spec.caption));
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("clientArea"));
    setCentralWidget(client);

    // Built back to front, so that each control covers the ones listed after it; a parent is
    // always listed after its children, so it exists before them.
    for (std::size_t index = controls.size(); index-- > 0;) {
        const ControlSpec& row = controls[index];
        QWidget* parent = row.parent.empty() ? client : control(row.parent);
        QWidget* widget = createControl(row, parent, views);
        m_controls[index] = widget;
        widget->setObjectName(fromUtf8(row.name));
        widget->setGeometry(row.left, row.top, row.width, row.height);
        applyFont(widget, row.font);
        applyAccessibleName(widget, row.accessibleName);
        if (row.kind == ControlKind::WebView) {
            // Hidden and without a page until the window has painted once, so that the engine's
            // start-up comes after the window appears (a view on screen would make a default page).
            widget->setVisible(false);
            widget->installEventFilter(this);  // for the inner widget its page brings, see eventFilter()
            m_pendingViews.push_back({widget, compose(row.address, settings), row.visible});
        } else if (!row.visible) {
            widget->setVisible(false);
        }
    }
    if (!m_pendingViews.empty()) {
        // The views draw through a Qt Quick widget each. Where Qt Quick draws with OpenGL, a window
        // is made an OpenGL one only if such a child exists when its native window is created;
        // adding the first one later re-creates the native window, which vanishes from the screen
        // and comes back. An empty, hidden one makes the window what the views will need; the
        // window stays so once it goes.
        m_surfaceMarker = new QQuickWidget(client);
        m_surfaceMarker->setGeometry(0, 0, 0, 0);
        m_surfaceMarker->setVisible(false);
        // The panes start once the client area has painted: it is painted in every layout, also
        // where it covers the whole window (black and without a menu bar in the compact one).
        client->installEventFilter(this);
    }
    applyTabOrder();
    if (!spec.focusOrder.empty())
        control(spec.focusOrder.front())->setFocus();
    if (spec.escapeCloses) {
        auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
        connect(escape, &QShortcut::activated, this, &QWidget::close);
    }
    move(spec.left, spec.top);
    applyOuterSize();
}

QWidget* Window::control(std::string_view name) const
{
    for (std::size_t row = 0; row < m_table.size(); ++row) {
        if (m_table[row].name == name)
            return m_controls[row];
    }
    return nullptr;
}

// A web view takes the focus through the widget that draws its page, which exists only once the
// view has a page: the order is set again when the views have started.
void Window::applyTabOrder()
{
    for (std::size_t i = 1; i < m_focusOrder.size(); ++i) {
        QWidget* first = control(m_focusOrder[i - 1]);
        QWidget* second = control(m_focusOrder[i]);
        if (first->window() == second->window())  // not while a view's page fills the screen
            setTabOrder(first, second);
    }
}

QWidget* Window::clientArea() const { return centralWidget(); }

void Window::setOuterWidth(int width)
{
    m_outerSize.setWidth(width);
    applyOuterSize();
}

void Window::setOuterHeight(int height)
{
    m_outerSize.setHeight(height);
    applyOuterSize();
}

void Window::applyOuterSize()
{
    // The frame exists only once the window manager has decorated the window; until then (and
    // with no window manager at all) the client area takes the whole size.
    const QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    const QSize client(m_outerSize.width() - frame.left() - frame.right(),
                       m_outerSize.height() - frame.top() - frame.bottom());
    if (size() != client || minimumSize() != client || maximumSize() != client)
        setFixedSize(client);
}

void Window::startViews()
{
    const std::vector<PendingView> views = std::exchange(m_pendingViews, {});
    for (const PendingView& pending : views) {
        m_views.startView(pending.view, pending.address);
        pending.view->setVisible(pending.visible);
    }
    delete std::exchange(m_surfaceMarker, nullptr);
    applyTabOrder();
    Q_EMIT firstPainted();
}

bool Window::eventFilter(QObject* watched, QEvent* event)
{
    // A view gets the inner widget that takes its keyboard focus (its focus proxy) with its page,
    // long after the tab order was set, and a new one when its renderer is replaced; making it the
    // proxy moves the view to that widget's place at the end of the focus chain. Back from
    // fullscreen, the view comes last as well. The order is set again once any of that is done: the
    // widget is added, laid out (a posted event, after the proxy is set) and polished.
    if (watched != clientArea()) {
        switch (event->type()) {
        case QEvent::ChildAdded:
        case QEvent::ChildPolished:
        case QEvent::LayoutRequest:
        case QEvent::ParentChange:
            QTimer::singleShot(0, this, &Window::applyTabOrder);
            break;
        default:
            break;
        }
    }
    if (watched == clientArea() && event->type() == QEvent::Paint) {
        clientArea()->removeEventFilter(this);  // the first paint is all it waits for
        QTimer::singleShot(0, this, &Window::startViews);
    }
    return QMainWindow::eventFilter(watched, event);
}

bool Window::event(QEvent* event)
{
    const bool result = QMainWindow::event(event);
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Move:
    case QEvent::WindowStateChange:
    case QEvent::PlatformSurface:
        applyOuterSize();
        break;
    default:
        break;
    }
    return result;
}

void Window::closeEvent(QCloseEvent* event)
{
    QMainWindow::closeEvent(event);
    // The windows this one owns go with it.
    if (event->isAccepted()) {
        const auto owned = findChildren<Window*>(Qt::FindDirectChildrenOnly);
        for (Window* window : owned)
            window->close();
    }
}

Background Window::background() const
{
    const QWidget* client = clientArea();
    return client->autoFillBackground() && client->palette().color(QPalette::Window) == Qt::black ? Background::Black
                                                                                                  : Background::Default;
}

void Window::setBackground(Background background)
{
    QWidget* client = clientArea();
    if (background == Background::Black) {
        QPalette black = client->palette();
        black.setColor(QPalette::Window, Qt::black);
        client->setPalette(black);
        client->setAutoFillBackground(true);
    } else {
        client->setPalette(QPalette());
        client->setAutoFillBackground(false);
    }
}

bool Window::alwaysOnTop() const { return windowFlags().testFlag(Qt::WindowStaysOnTopHint); }

void Window::setAlwaysOnTop(bool on)
{
    if (alwaysOnTop() == on)
        return;
    // setWindowFlags() would hide the window and map it afresh; on X11 the window manager then
    // frames it anew, and the client size, set before the new frame's margins are known, grows
    // the window by its frame. The native window is told directly instead, and stays mapped.
    const Qt::WindowFlags flags =
        on ? windowFlags() | Qt::WindowStaysOnTopHint : windowFlags() & ~Qt::WindowFlags(Qt::WindowStaysOnTopHint);
    overrideWindowFlags(flags);
    if (QWindow* native = windowHandle())
        native->setFlags(flags);
}

bool Window::menuVisible(std::string_view caption) const
{
    const QString title = fromUtf8(caption);
    const auto actions = menuBar()->actions();
    return std::ranges::any_of(actions, [&](QAction* a) { return a->text() == title && a->isVisible(); });
}

void Window::setMenuVisible(std::string_view caption, bool visible)
{
    const QString title = fromUtf8(caption);
    const auto actions = menuBar()->actions();
    for (QAction* action : actions) {
        if (action->text() == title)
            action->setVisible(visible);
    }
    // A bar whose menus are all hidden would still keep its height: hide the bar itself.
    menuBar()->setVisible(std::ranges::any_of(actions, [](QAction* a) { return a->isVisible(); }));
}

Window* loadOwnedWindow(Window& owner, const WindowSpec& spec, std::span<const ControlSpec> controls)
{
    const QString name = fromUtf8(spec.name);
    const auto open = owner.findChildren<Window*>(name, Qt::FindDirectChildrenOnly);
    for (Window* window : open) {
        if (window->isVisible()) {
            window->showNormal();
            window->raise();
            window->activateWindow();
            return window;
        }
    }
    auto* window = new Window(spec, controls, owner.settings(), owner.views(), &owner);
    window->setAttribute(Qt::WA_DeleteOnClose);
    // Beside its owner, so that it covers none of the owner's panes, as far as the screen allows.
    if (owner.isVisible()) {
        const QRect screen = owner.screen()->availableGeometry();
        const QPoint beside = owner.frameGeometry().topRight() + QPoint(1, 0);
        window->move(std::clamp(beside.x(), screen.left(), std::max(screen.left(), screen.right() - spec.outerWidth)),
                     std::clamp(beside.y(), screen.top(), std::max(screen.top(), screen.bottom() - spec.outerHeight)));
    }
    window->show();
    return window;
}

}  // namespace tivora::toolkit
