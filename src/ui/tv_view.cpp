// SPDX-License-Identifier: MIT
#include "ui/tv_view.h"

#include "toolkit/input_watch.h"
#include "toolkit/on_screen.h"
#include "web/web_pane.h"

#include <QKeyEvent>
#include <QWidget>

namespace tivora::ui {

TvView::TvView(web::WebPane& pane, TvViewActions actions, QObject* parent)
    : QObject(parent), m_pane(pane), m_actions(std::move(actions))
{
    m_keys = new toolkit::InputWatch([this] { return window(); }, this);
    m_keys->keyPressed = [this](const QKeyEvent& event) { return takeKey(event); };
    m_digitTimer.setSingleShot(true);
    m_digitTimer.setInterval(kDigitMilliseconds);
    connect(&m_digitTimer, &QTimer::timeout, this, &TvView::numberDone);
}

// The window that fills the screen with the pane; none while the pane is in its own window.
QWidget* TvView::window() const { return m_pane.isFullScreen() ? m_pane.widget().window() : nullptr; }

void TvView::started()
{
    QWidget* screen = window();
    if (!screen)
        return;
    delete m_banner;
    delete m_pointer;
    m_banner = new toolkit::OnScreenBanner(screen);
    m_pointer = new toolkit::PointerHider(screen, kPointerMilliseconds);
}

void TvView::ended()
{
    m_digitTimer.stop();
    m_digits.clear();
    delete m_pointer;  // the pointer comes back with the window
    if (m_banner)
        m_banner->clear();
}

void TvView::announce(const QString& code, const QString& name)
{
    if (m_banner)
        m_banner->showText(name.isEmpty() ? code : code + QStringLiteral("  ") + name, kBannerMilliseconds);
}

QString TvView::bannerText() const { return m_banner && m_banner->isVisible() ? m_banner->text() : QString(); }

bool TvView::takeKey(const QKeyEvent& event)
{
    const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
    const int key = event.key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && modifiers == Qt::AltModifier) {
        m_actions.leave();
        return true;
    }
    if (modifiers != Qt::NoModifier)
        return false;
    switch (key) {
    case Qt::Key_PageDown:
        m_actions.nextChannel();
        return true;
    case Qt::Key_PageUp:
        m_actions.previousChannel();
        return true;
    case Qt::Key_Backspace:
        m_actions.lastChannel();
        return true;
    default:
        break;
    }
    if (key >= Qt::Key_0 && key <= Qt::Key_9) {
        typeDigit(QChar(u'0' + (key - Qt::Key_0)));
        return true;
    }
    return false;
}

void TvView::typeDigit(QChar digit)
{
    m_digits.append(digit);
    if (m_banner)
        m_banner->showText(m_digits, 0);
    if (m_digits.size() >= kCodeLength)
        numberDone();
    else
        m_digitTimer.start();
}

void TvView::numberDone()
{
    m_digitTimer.stop();
    if (m_digits.isEmpty())
        return;
    const QString code = m_digits.rightJustified(kCodeLength, u'0');
    m_digits.clear();
    m_actions.playCode(code);
}

}  // namespace tivora::ui
