// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QPointer>
#include <QtGlobal>

#include <functional>

class QKeyEvent;
class QWidget;

namespace tivora::toolkit {

// Sees the input that reaches the widgets of one top-level window before they do: the user's,
// whichever widget inside the window (a web page's included) it is for. The window is asked for
// at each event, so it may come and go.
class InputWatch final : public QObject {
    Q_OBJECT
public:
    InputWatch(std::function<QWidget*()> window, QObject* parent);
    Q_DISABLE_COPY_MOVE(InputWatch)
    ~InputWatch() override;

    // A key pressed in the window: returns true when it took the key, which then reaches no widget.
    std::function<bool(const QKeyEvent&)> keyPressed;
    // A key released in the window (held keys repeat as releases and presses on some systems).
    std::function<void(const QKeyEvent&)> keyReleased;
    // Before a key or mouse button pressed in the window reaches its widget, and before a shortcut
    // of the window (its actions', its QShortcuts') acts.
    std::function<void()> aboutToAct;
    // The pointer moved over the window.
    std::function<void()> pointerMoved;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool isInWindow(QObject* receiver) const;
    bool isShortcutOfWindow(QObject* receiver) const;

    std::function<QWidget*()> m_window;
};

// Tells the presses a held key repeats from the user's own. The window system marks the repeats,
// but not always: some X servers send each repeat as a release and a press of the same moment, and
// no hand lets go and presses again within a few milliseconds. Keys a program makes carry no time
// at all, and are never taken for repeats that way.
class KeyRepeats final {
public:
    void released(const QKeyEvent& release);
    bool isRepeat(const QKeyEvent& press) const;

private:
    static constexpr quint64 kRepeatWindowMs = 5;
    int m_key = 0;
    quint64 m_timestamp = 0;  // of the last release the window system did not mark as a repeat
};

}  // namespace tivora::toolkit
