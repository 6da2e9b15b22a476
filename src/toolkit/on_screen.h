// SPDX-License-Identifier: MIT
#pragma once

#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QTimer>

namespace tivora::toolkit {

// A line of text drawn by the program over whatever its window shows (a playing video included),
// in its upper left corner, large enough to be read from across a room. Assistive tools read it
// as a label holding that text, and hear each new text. Gone after the time it was shown for.
class OnScreenBanner final : public QLabel {
    Q_OBJECT
public:
    explicit OnScreenBanner(QWidget* window);

    // Shows the text for `milliseconds`, or until the next text when that is 0.
    void showText(const QString& text, int milliseconds);
    void clear();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();

    QTimer m_hideTimer;
};

// Hides the mouse pointer over `window` after `milliseconds` without a movement there; a
// movement brings it back at once. The program's other windows keep theirs. It comes back for
// good when this goes.
class PointerHider final : public QObject {
    Q_OBJECT
public:
    PointerHider(QWidget* window, int milliseconds, QObject* parent);
    Q_DISABLE_COPY_MOVE(PointerHider)
    ~PointerHider() override;

    bool isHidden() const { return m_hidden; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void moved();
    void hide();
    void blank();

    QPointer<QWidget> m_window;
    QTimer m_timer;
    bool m_hidden = false;
};

}  // namespace tivora::toolkit
