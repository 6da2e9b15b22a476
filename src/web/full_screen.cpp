// SPDX-License-Identifier: MIT
#include "web/full_screen.h"

#include <QAction>
#include <QCloseEvent>
#include <QPointer>
#include <QScreen>
#include <QShortcut>
#include <QWebEngineFullScreenRequest>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWidget>

namespace tivora::web {

namespace {

// The widget drawn right above `widget` among its siblings, if any: children later in the list
// are drawn on top.
QWidget* siblingAbove(QWidget* widget)
{
    const QObjectList siblings = widget->parentWidget()->children();
    for (qsizetype i = siblings.indexOf(widget) + 1; i < siblings.size(); ++i) {
        auto* sibling = qobject_cast<QWidget*>(siblings.at(i));
        if (sibling && !sibling->isWindow())
            return sibling;
    }
    return nullptr;
}

// What takes the keyboard focus for a view: the widget inside it that draws the page.
QWidget* focusTarget(QWidget* widget) { return widget->focusProxy() ? widget->focusProxy() : widget; }

// The widget Tab leaves for `widget`: its predecessor in the focus chain outside it. Moved to
// another window, a widget goes to the end of that window's chain, and so on its way back.
QWidget* previousInTabOrder(QWidget* widget)
{
    QWidget* target = focusTarget(widget);
    for (QWidget* w = target->previousInFocusChain(); w && w != target; w = w->previousInFocusChain()) {
        if (w != widget && !widget->isAncestorOf(w) && w->focusPolicy() != Qt::NoFocus)
            return w;
    }
    return nullptr;
}

// Holds a pane while its page fills the screen, and puts it back as it was.
class FullScreenWindow final : public QWidget {
public:
    enum class Origin { Page, Program };

    FullScreenWindow(QWidget* pane, QWebEnginePage* page, Origin origin, std::function<void(bool)> changed)
        : QWidget(pane->window(), Qt::Window),
          m_pane(pane),
          m_page(page),
          m_origin(origin),
          m_changed(std::move(changed)),
          m_parent(pane->parentWidget()),
          m_geometry(pane->geometry()),
          m_visible(pane->isVisibleTo(m_parent)),
          m_above(siblingAbove(pane)),
          m_previousInTabOrder(previousInTabOrder(pane)),
          m_focus(pane->window()->focusWidget())
    {
        QWidget* owner = parentWidget();
        QPalette black = palette();
        black.setColor(QPalette::Window, Qt::black);
        setPalette(black);
        setAutoFillBackground(true);

        auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
        connect(escape, &QShortcut::activated, this, [this] { leave(); });
        // The owner's shortcuts (kept on the window, as its menus' are) would be dead while this
        // window is active: each puts the pane back first, so that it acts on the window as it was.
        const auto actions = owner->actions();
        for (QAction* action : actions) {
            if (action->shortcut().isEmpty())
                continue;
            auto* shortcut = new QShortcut(action->shortcut(), this);
            connect(shortcut, &QShortcut::activated, this, [this, action = QPointer<QAction>(action)] {
                leave();
                if (action)
                    action->trigger();
            });
        }

        // Moved in before this window has a native window, so that it is created fit for the view.
        pane->setParent(this);
        pane->show();
        setGeometry(owner->screen()->geometry());
        showFullScreen();
        activateWindow();
        pane->setFocus();
        if (m_changed)
            m_changed(true);
    }

    // The page asked to leave: its player's exit, or its document going. A full screen the
    // program began, or kept through a navigation, is not the page's to end.
    void pageExited()
    {
        if (m_origin == Origin::Page)
            putBack();
    }

    // Once another document is asked for, the page that began it is going: from now on the
    // screen is the program's.
    void keepThroughNavigation() { m_origin = Origin::Program; }

    // Puts the pane back and tells its page, whose exit then finds nothing left to do.
    void leave()
    {
        putBack();
        if (m_page)
            m_page->triggerAction(QWebEnginePage::ExitFullScreen);
    }

    void putBack()
    {
        if (!m_pane || m_pane->parentWidget() != this || !m_parent)
            return;
        m_pane->setParent(m_parent);
        m_pane->setGeometry(m_geometry);
        if (m_above)
            m_pane->stackUnder(m_above);
        else
            m_pane->raise();
        if (m_previousInTabOrder)  // the pane with the widget inside it that takes its focus
            QWidget::setTabOrder(m_previousInTabOrder, m_pane);
        m_pane->setVisible(m_visible);
        if (m_focus)
            m_focus->setFocus();
        hide();
        parentWidget()->activateWindow();
        deleteLater();
        if (m_changed)
            m_changed(false);
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        if (m_pane && m_pane->parentWidget() == this)
            m_pane->setGeometry(rect());
    }

    // Closed by the window manager: the pane must not stay behind in a hidden window.
    void closeEvent(QCloseEvent* event) override
    {
        event->ignore();
        leave();
    }

private:
    QPointer<QWidget> m_pane;
    QPointer<QWebEnginePage> m_page;
    Origin m_origin;
    std::function<void(bool)> m_changed;
    QPointer<QWidget> m_parent;
    QRect m_geometry;
    bool m_visible;
    QPointer<QWidget> m_above;
    QPointer<QWidget> m_previousInTabOrder;
    QPointer<QWidget> m_focus;
};

FullScreenWindow* fullScreenWindowOf(const QWidget& pane)
{
    return dynamic_cast<FullScreenWindow*>(pane.parentWidget());
}

}  // namespace

void acceptFullScreenRequests(QWidget& view, QWebEnginePage* page, const std::function<void(bool)>& changed)
{
    page->settings()->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, true);
    QObject::connect(page, &QWebEnginePage::fullScreenRequested, &view,
                     [pane = &view, page, changed](QWebEngineFullScreenRequest request) {
                         if (!request.toggleOn()) {
                             if (FullScreenWindow* window = fullScreenWindowOf(*pane))
                                 window->pageExited();
                         } else if (!fullScreenWindowOf(*pane)) {
                             new FullScreenWindow(pane, page, FullScreenWindow::Origin::Page, changed);
                         }
                         request.accept();
                     });
}

void enterFullScreen(QWidget& view, QWebEnginePage* page, const std::function<void(bool)>& changed)
{
    if (!fullScreenWindowOf(view))
        new FullScreenWindow(&view, page, FullScreenWindow::Origin::Program, changed);
}

void keepFullScreenThroughNavigation(QWidget& view)
{
    if (FullScreenWindow* window = fullScreenWindowOf(view))
        window->keepThroughNavigation();
}

bool isShownFullScreen(const QWidget& view) { return fullScreenWindowOf(view) != nullptr; }

void leaveFullScreen(QWidget& view)
{
    if (FullScreenWindow* window = fullScreenWindowOf(view))
        window->leave();
}

QWidget* homeWindowOf(const QWidget& view)
{
    if (FullScreenWindow* window = fullScreenWindowOf(view))
        return window->parentWidget();
    return view.window();
}

}  // namespace tivora::web
