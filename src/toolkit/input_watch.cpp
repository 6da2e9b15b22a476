// SPDX-License-Identifier: MIT
#include "toolkit/input_watch.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QShortcut>
#include <QWidget>

#include <algorithm>

namespace tivora::toolkit {

namespace {

bool isModifier(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
        return true;
    default:
        return false;
    }
}

}  // namespace

InputWatch::InputWatch(std::function<QWidget*()> window, QObject* parent) : QObject(parent), m_window(std::move(window))
{
    // Input goes to the widget that has the focus or the pointer, deep inside a web view too:
    // only the application sees all of it first.
    qApp->installEventFilter(this);
}

InputWatch::~InputWatch()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

bool InputWatch::isInWindow(QObject* receiver) const
{
    auto* widget = qobject_cast<QWidget*>(receiver);
    QWidget* window = m_window();
    return widget && window && widget->window() == window;
}

// A shortcut is matched to the active window before it is delivered: to an action (the window's
// own, or a menu's that the window holds too) or to a QShortcut of one of the window's widgets.
bool InputWatch::isShortcutOfWindow(QObject* receiver) const
{
    if (auto* action = qobject_cast<QAction*>(receiver)) {
        const QObjectList owners = action->associatedObjects();
        return std::any_of(owners.cbegin(), owners.cend(), [this](QObject* owner) { return isInWindow(owner); });
    }
    if (auto* shortcut = qobject_cast<QShortcut*>(receiver))
        return isInWindow(shortcut->parent());
    return false;
}

bool InputWatch::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Shortcut:
        if (aboutToAct && isShortcutOfWindow(watched))
            aboutToAct();
        break;
    case QEvent::KeyPress:
        if (isInWindow(watched)) {
            // A modifier alone does nothing yet; the shortcut it begins acts through its own event.
            if (aboutToAct && !isModifier(static_cast<QKeyEvent*>(event)->key()))
                aboutToAct();
            if (keyPressed && keyPressed(*static_cast<QKeyEvent*>(event)))
                return true;
        }
        break;
    case QEvent::KeyRelease:
        if (keyReleased && isInWindow(watched))
            keyReleased(*static_cast<QKeyEvent*>(event));
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        if (aboutToAct && isInWindow(watched))
            aboutToAct();
        break;
    case QEvent::MouseMove:
    case QEvent::HoverMove:
        if (pointerMoved && isInWindow(watched))
            pointerMoved();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void KeyRepeats::released(const QKeyEvent& release)
{
    if (!release.isAutoRepeat()) {
        m_key = release.key();
        m_timestamp = release.timestamp();
    }
}

bool KeyRepeats::isRepeat(const QKeyEvent& press) const
{
    return press.isAutoRepeat() || (press.key() == m_key && m_timestamp != 0 && press.timestamp() >= m_timestamp &&
                                    press.timestamp() - m_timestamp <= kRepeatWindowMs);
}

}  // namespace tivora::toolkit
