// SPDX-License-Identifier: MIT
#include "toolkit/on_screen.h"

#include "toolkit/input_watch.h"

#include <QAccessible>
#include <QApplication>
#include <QEvent>
#include <QWindow>

#include <algorithm>

namespace tivora::toolkit {

OnScreenBanner::OnScreenBanner(QWidget* window) : QLabel(window)
{
    setObjectName(QStringLiteral("OnScreenBanner"));
    setTextFormat(Qt::PlainText);  // channel names are data, never markup
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, QColor(0, 0, 0, 170));
    colours.setColor(QPalette::WindowText, Qt::white);
    setPalette(colours);
    hide();
    m_hideTimer.setSingleShot(true);
    connect(&m_hideTimer, &QTimer::timeout, this, &OnScreenBanner::clear);
    window->installEventFilter(this);
}

void OnScreenBanner::showText(const QString& text, int milliseconds)
{
    setText(text);
    place();
    show();
    raise();
    // A label that changes its text says so itself; a banner that appears is news as well.
    QAccessibleEvent shown(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&shown);
    if (milliseconds > 0)
        m_hideTimer.start(milliseconds);
    else
        m_hideTimer.stop();
}

void OnScreenBanner::clear()
{
    m_hideTimer.stop();
    hide();
    setText(QString());
}

// Sized from the window's height in device-independent pixels, so that it reads the same on a
// 1280 x 1024 screen as at twice the scale.
void OnScreenBanner::place()
{
    const QWidget* window = parentWidget();
    const int height = window->height();
    QFont large = font();
    large.setPixelSize(std::max(20, height / 16));
    large.setBold(true);
    setFont(large);
    const int margin = std::max(12, height / 40);
    setContentsMargins(margin / 2, margin / 4, margin / 2, margin / 4);
    const QSize wanted = sizeHint();
    setGeometry(margin, margin, std::min(wanted.width(), window->width() - 2 * margin), wanted.height());
}

bool OnScreenBanner::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible())
        place();
    return QLabel::eventFilter(watched, event);
}

PointerHider::PointerHider(QWidget* window, int milliseconds, QObject* parent) : QObject(parent), m_window(window)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(milliseconds);
    connect(&m_timer, &QTimer::timeout, this, &PointerHider::hide);
    auto* watch = new InputWatch([this] { return m_window.data(); }, this);
    watch->pointerMoved = [this] { moved(); };
    qApp->installEventFilter(this);
    m_timer.start();
}

// The window has no cursor of its own: unset, Qt gives its native window the cursor of the widget
// under the pointer again (the page's, over a web view).
PointerHider::~PointerHider()
{
    if (qApp)
        qApp->removeEventFilter(this);
    if (m_hidden && m_window)
        m_window->unsetCursor();
}

void PointerHider::moved()
{
    if (m_hidden) {
        m_hidden = false;
        m_window->unsetCursor();
    }
    m_timer.start();
}

void PointerHider::hide()
{
    if (m_hidden || !m_window)
        return;
    m_hidden = true;
    blank();
}

// Set on the window's native window, above every widget's cursor; only this window's.
void PointerHider::blank()
{
    if (QWindow* handle = m_window ? m_window->windowHandle() : nullptr)
        handle->setCursor(Qt::BlankCursor);
}

// A widget under the pointer sets its cursor on the native window when its cursor changes (a web
// view's render widget does so whenever the page's cursor changes, a new page's too) or when the
// pointer enters it, after it has been told: the blank cursor goes back on top of it, at once and
// once that is done.
bool PointerHider::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (m_hidden && (type == QEvent::CursorChange || type == QEvent::Enter)) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && m_window && widget->window() == m_window) {
            blank();
            QMetaObject::invokeMethod(this, &PointerHider::blank, Qt::QueuedConnection);
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace tivora::toolkit
