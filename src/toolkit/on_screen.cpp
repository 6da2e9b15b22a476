// SPDX-License-Identifier: MIT
#include "toolkit/on_screen.h"

#include "toolkit/input_watch.h"

#include <QAccessible>
#include <QEvent>
#include <QGuiApplication>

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

PointerHider::PointerHider(QWidget* window, int milliseconds) : QObject(window), m_window(window)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(milliseconds);
    connect(&m_timer, &QTimer::timeout, this, &PointerHider::hide);
    auto* watch = new InputWatch([this] { return m_window; }, this);
    watch->pointerMoved = [this] { moved(); };
    m_timer.start();
}

PointerHider::~PointerHider()
{
    if (m_hidden)
        QGuiApplication::restoreOverrideCursor();
}

void PointerHider::moved()
{
    if (m_hidden) {
        m_hidden = false;
        QGuiApplication::restoreOverrideCursor();
    }
    m_timer.start();
}

// The page under the pointer sets a cursor of its own at every movement: only the application's
// override cursor stands above it.
void PointerHider::hide()
{
    if (m_hidden)
        return;
    m_hidden = true;
    QGuiApplication::setOverrideCursor(Qt::BlankCursor);
}

}  // namespace tivora::toolkit
