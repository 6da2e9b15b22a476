// SPDX-License-Identifier: MIT
#pragma once

#include "toolkit/layout.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QLineEdit>
#include <QTreeWidget>

namespace tivora::toolkit {

// A flat button drawn by the program in one of three states (normal, hot, pressed), each with
// its own foreground (caption) and background colour.
class OwnerDrawnButton final : public QAbstractButton {
    Q_OBJECT
public:
    OwnerDrawnButton(const ButtonColours& colours, QWidget* parent);

    QSize sizeHint() const override;
    // The colours the button is drawn in right now.
    StateColours currentColours() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    ButtonColours m_colours;
};

// A single-line box that takes typed and pasted digits only. Text set by the program is not
// filtered, so the box can hold a prompt until the user clicks into it.
class NumberBox final : public QLineEdit {
    Q_OBJECT
public:
    explicit NumberBox(QWidget* parent);

Q_SIGNALS:
    // Emitted before the box handles a press of the left button.
    void leftButtonPressed();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void pasteDigits(QClipboard::Mode mode);
};

// A tree that tells how its selection changed: walked onto with the keys (arrows, Home/End,
// Page Up/Down, type-ahead), moved with the left mouse button held (its press, a drag), or chosen
// otherwise (the program). Return or Enter on the current item, or a click (the left button
// pressed and released on one row), confirms it; the second click of a double-click does not.
// Letters typed (or an input method's text), once something listens to findTyped, go there
// instead of the tree's own type-ahead; digits stay the tree's.
class TreeControl final : public QTreeWidget {
    Q_OBJECT
public:
    explicit TreeControl(QWidget* parent);

    bool isMovingByKeyboard() const { return m_movingByKeyboard; }
    bool isMovingByPointer() const { return m_leftButtonHeld; }

Q_SIGNALS:
    void confirmed();
    void findTyped(const QString& text);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    bool findsTyped(const QString& text) const;

    bool m_movingByKeyboard = false;
    bool m_leftButtonHeld = false;
    QPersistentModelIndex m_pressedRow;  // where the left button went down, for a click
};

bool isDigitsOnly(const QString& text);

}  // namespace tivora::toolkit
