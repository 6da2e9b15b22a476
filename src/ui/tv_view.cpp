// SPDX-License-Identifier: MIT
#include "ui/tv_view.h"

#include "toolkit/input_watch.h"
#include "toolkit/on_screen.h"
#include "web/web_pane.h"

#include <QKeyEvent>
#include <QWidget>

namespace tivora::ui {

// Turns keys pressed in the pane's full-screen window into TvViewActions callbacks and shows the
// typed number or the channel on a banner. started() needs the pane already filling the screen,
// since window() is null otherwise. Digits gather in m_digits until the code is complete or
// m_digitTimer runs out; numberDone() then plays them. The owner reports the channel back through
// announce(), which discards a half-typed number.
TvView::TvView(web::WebPane& pane, TvViewActions actions, QObject* parent)
    : QObject(parent), m_pane(pane), m_actions(std::move(actions))
{
    m_keys = new toolkit::InputWatch([this] { return window(); }, this);
    m_keys->keyPressed = [this](const QKeyEvent& event) { return takeKey(event); };
    m_keys->keyReleased = [this](const QKeyEvent& event) { m_repeats.released(event); };
    m_digitTimer.setSingleShot(true);
    m_digitTimer.setInterval(m_options.digitMs);
    connect(&m_digitTimer, &QTimer::timeout, this, &TvView::numberDone);
}

void TvView::setOptions(const TvViewOptions& options)
{
    m_options = options;
    m_digitTimer.setInterval(m_options.digitMs);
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
    m_pointer = new toolkit::PointerHider(screen, m_options.pointerMs, this);
}

void TvView::ended()
{
    // Without this the digit timer could still fire and change the channel after the view is left.
    dropNumber();
    delete m_pointer;  // the pointer comes back with the window
    if (m_banner)
        m_banner->clear();
}

void TvView::announce(const QString& code, const QString& name)
{
    m_digitTimer.stop();
    m_digits.clear();
    if (m_banner)
        m_banner->showText(name.isEmpty() ? code : code + QStringLiteral("  ") + name, m_options.bannerMs);
}

QString TvView::bannerText() const { return m_banner && m_banner->isVisible() ? m_banner->text() : QString(); }

// A repeated key is taken like its first press (the page never sees it), but only Page Down and
// Page Up act on it, at their own pace.
bool TvView::takeKey(const QKeyEvent& event)
{
    // Keypad digits and the keypad's Enter carry this modifier; without it they match like the
    // main keys.
    const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
    const int key = event.key();
    const bool repeated = m_repeats.isRepeat(event);
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && modifiers == Qt::AltModifier) {
        if (!repeated)
            m_actions.leave();
        return true;
    }
    if (modifiers != Qt::NoModifier)
        return false;
    switch (key) {
    case Qt::Key_PageDown:
        if (mayZap(event, repeated)) {
            dropNumber();
            m_actions.nextChannel();
        }
        return true;
    case Qt::Key_PageUp:
        if (mayZap(event, repeated)) {
            dropNumber();
            m_actions.previousChannel();
        }
        return true;
    case Qt::Key_Backspace:
        if (!repeated) {
            // Dropped here as well as in announce(), which is not reached when there is no earlier
            // channel to play.
            dropNumber();
            m_actions.lastChannel();
        }
        return true;
    default:
        break;
    }
    if (key >= Qt::Key_0 && key <= Qt::Key_9) {
        if (!repeated)
            typeDigit(QChar(u'0' + (key - Qt::Key_0)));
        return true;
    }
    return false;
}

bool TvView::mayZap(const QKeyEvent& press, bool repeated)
{
    const quint64 now = press.timestamp();
    // With heldZapMs at 400 and the last zap at 1000, a repeat at 1300 is refused and one at 1400
    // passes. The first test keeps the unsigned subtraction from wrapping.
    if (repeated && (now < m_lastZap || now - m_lastZap < static_cast<quint64>(m_options.heldZapMs)))
        return false;
    // Refused repeats leave this time alone; otherwise fast repeats would keep postponing the next
    // zap.
    m_lastZap = now;
    return true;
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
    // With a kCodeLength of 3, a lone "5" plays as "005", unlike in the number box, which takes
    // its text as it stands.
    const QString code = m_digits.rightJustified(kCodeLength, u'0');
    m_digits.clear();
    m_actions.playCode(code);
}

// The digits typed so far go unplayed, and so does their banner.
void TvView::dropNumber()
{
    m_digitTimer.stop();
    // With no number pending the banner may be naming a channel, so it stays.
    if (m_digits.isEmpty())
        return;
    m_digits.clear();
    if (m_banner)
        m_banner->clear();
}

}  // namespace tivora::ui
