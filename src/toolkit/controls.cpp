// SPDX-License-Identifier: MIT
#include "toolkit/controls.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QPainter>
#include <QScopedValueRollback>
#include <algorithm>

namespace tivora::toolkit {

namespace {

QColor toColor(const Rgb& rgb) { return QColor(rgb.red, rgb.green, rgb.blue); }

// Whether QLineEdit would insert a key's text, as it decides: never control characters (the text
// of Backspace, Return or a Ctrl+letter), nor anything with Ctrl or Ctrl+Shift alone, which make
// shortcuts, except format characters (ZWJ and the like), which some keyboards type that way.
// Every other combination types its text, Ctrl+Alt (AltGr on some systems) and Meta included.
bool typesText(const QKeyEvent* event)
{
    const QString text = event->text();
    if (text.isEmpty())
        return false;
    if (text.front().category() == QChar::Other_Format)
        return true;
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    if (modifiers == Qt::ControlModifier || modifiers == (Qt::ControlModifier | Qt::ShiftModifier))
        return false;
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.category() != QChar::Other_Control; });
}

}  // namespace

bool isDigitsOnly(const QString& text)
{
    return !text.isEmpty() && std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

OwnerDrawnButton::OwnerDrawnButton(const ButtonColours& colours, QWidget* parent)
    : QAbstractButton(parent), m_colours(colours)
{
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::TabFocus);
    // Captions in exactly the state's colour, without blended edges.
    QFont crisp = font();
    crisp.setStyleStrategy(QFont::NoAntialias);
    setFont(crisp);
}

QSize OwnerDrawnButton::sizeHint() const { return fontMetrics().size(Qt::TextShowMnemonic, text()) + QSize(8, 6); }

StateColours OwnerDrawnButton::currentColours() const
{
    if (isDown())
        return m_colours.pressed;
    if (underMouse())
        return m_colours.hot;
    return m_colours.normal;
}

void OwnerDrawnButton::paintEvent(QPaintEvent*)
{
    const StateColours colours = currentColours();
    QPainter painter(this);
    painter.fillRect(rect(), toColor(colours.background));
    painter.setPen(toColor(colours.foreground));
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
    if (hasFocus()) {
        painter.setPen(QPen(toColor(colours.foreground), 1, Qt::DotLine));
        painter.drawRect(rect().adjusted(1, 1, -2, -2));
    }
}

bool OwnerDrawnButton::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverLeave:
    case QEvent::Enter:
    case QEvent::Leave:
        update();
        break;
    default:
        break;
    }
    return QAbstractButton::event(event);
}

NumberBox::NumberBox(QWidget* parent) : QLineEdit(parent)
{
    setAcceptDrops(false);
    QPalette colours = palette();
    colours.setColor(QPalette::Text, QColor(128, 128, 128));
    colours.setColor(QPalette::Base, QColor(255, 255, 255));
    // A selection kept while the window is inactive is not shown: drawn as unselected text.
    colours.setColor(QPalette::Inactive, QPalette::Highlight, colours.color(QPalette::Base));
    colours.setColor(QPalette::Inactive, QPalette::HighlightedText, colours.color(QPalette::Text));
    setPalette(colours);
}

void NumberBox::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Paste)) {
        pasteDigits(QClipboard::Clipboard);
        event->accept();
        return;
    }
    if (typesText(event) && !isDigitsOnly(event->text())) {
        event->accept();  // refused, as a number box refuses letters
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void NumberBox::inputMethodEvent(QInputMethodEvent* event)
{
    const QString committed = event->commitString();
    if (!committed.isEmpty() && !isDigitsOnly(committed)) {
        event->accept();
        return;
    }
    QLineEdit::inputMethodEvent(event);
}

void NumberBox::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        Q_EMIT leftButtonPressed();
    QLineEdit::mousePressEvent(event);
}

void NumberBox::mouseReleaseEvent(QMouseEvent* event)
{
    // The X11 selection is pasted on a middle-button release: filter it like any other paste.
    if (event->button() == Qt::MiddleButton && QApplication::clipboard()->supportsSelection()) {
        pasteDigits(QClipboard::Selection);
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

void NumberBox::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = createStandardContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const auto actions = menu->actions();
    for (QAction* action : actions) {
        if (action->objectName() == u"edit-paste") {
            disconnect(action, &QAction::triggered, nullptr, nullptr);
            connect(action, &QAction::triggered, this, [this] { pasteDigits(QClipboard::Clipboard); });
        }
    }
    menu->popup(event->globalPos());
}

void NumberBox::pasteDigits(QClipboard::Mode mode)
{
    const QString text = QApplication::clipboard()->text(mode);
    if (isDigitsOnly(text) && !isReadOnly())
        insert(text);
}

TreeControl::TreeControl(QWidget* parent) : QTreeWidget(parent) {}

bool TreeControl::findsTyped(const QString& text) const
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.isLetter(); }) &&
           isSignalConnected(QMetaMethod::fromSignal(&TreeControl::findTyped));
}

void TreeControl::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentItem()) {
        Q_EMIT confirmed();
        event->accept();
        return;
    }
    if (!(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) &&
        findsTyped(event->text())) {
        Q_EMIT findTyped(event->text());
        event->accept();
        return;
    }
    const QScopedValueRollback byKeyboard(m_movingByKeyboard, true);
    QTreeWidget::keyPressEvent(event);
}

void TreeControl::inputMethodEvent(QInputMethodEvent* event)
{
    if (findsTyped(event->commitString())) {
        Q_EMIT findTyped(event->commitString());
        event->accept();
        return;
    }
    // A committed text is a type-ahead search, as typed keys are.
    const QScopedValueRollback byKeyboard(m_movingByKeyboard, true);
    QTreeWidget::inputMethodEvent(event);
}

void TreeControl::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_leftButtonHeld = true;
        m_pressedRow = indexAt(event->position().toPoint());
    }
    QTreeWidget::mousePressEvent(event);
}

void TreeControl::mouseMoveEvent(QMouseEvent* event)
{
    // A release that never came (the button let go over another window's grab) ends the press.
    if (!(event->buttons() & Qt::LeftButton)) {
        m_leftButtonHeld = false;
        m_pressedRow = QPersistentModelIndex();
    }
    QTreeWidget::mouseMoveEvent(event);
}

void TreeControl::mouseReleaseEvent(QMouseEvent* event)
{
    const bool click = event->button() == Qt::LeftButton && m_pressedRow.isValid() &&
                       indexAt(event->position().toPoint()) == m_pressedRow && currentIndex() == m_pressedRow;
    QTreeWidget::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton) {
        m_leftButtonHeld = false;
        m_pressedRow = QPersistentModelIndex();
    }
    if (click)
        Q_EMIT confirmed();
}

void TreeControl::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The first click of the pair has confirmed the row already.
    if (event->button() == Qt::LeftButton) {
        m_leftButtonHeld = true;
        m_pressedRow = QPersistentModelIndex();
    }
    QTreeWidget::mouseDoubleClickEvent(event);
}

}  // namespace tivora::toolkit
