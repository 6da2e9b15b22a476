// SPDX-License-Identifier: MIT
#pragma once

#include "toolkit/input_watch.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>

class QKeyEvent;
class QWidget;

namespace tivora::toolkit {
class OnScreenBanner;
class PointerHider;
}  // namespace tivora::toolkit

namespace tivora::web {
class WebPane;
}

namespace tivora::ui {

// What the TV view's keys do; the main window's watching operations.
struct TvViewActions {
    std::function<void()> nextChannel;
    std::function<void()> previousChannel;
    std::function<void()> lastChannel;
    std::function<void(const QString& code)> playCode;
    std::function<void()> leave;
};

// How long the TV view's on-screen things last, and how fast a held key zaps.
struct TvViewOptions {
    int bannerMs = 3000;
    int digitMs = 2000;  // after the last digit, the number is done
    int pointerMs = 3000;
    // A held Page Down or Page Up zaps on at most once in this time: a few channels a second,
    // each named by the banner, and the one on screen when the key is let go stays.
    int heldZapMs = 400;
};

// The playback pane filling the screen for watching from the sofa: its keys, taken before the
// page (Page Down / Page Up, digits, BackSpace, Alt+Return; every other key goes to the page), the
// banner that names each channel over the picture, and the pointer that hides while unused.
// A held key repeats: a held digit counts once, a held Page Down or Page Up zaps at the pace the
// options give, and any change of channel drops the digits typed so far.
class TvView final : public QObject {
    Q_OBJECT
public:
    TvView(web::WebPane& pane, TvViewActions actions, QObject* parent);

    void setOptions(const TvViewOptions& options);

    // The pane came to fill the screen, or went back.
    void started();
    void ended();

    // A channel came up, chosen in whatever way: the digits typed so far are dropped, and the
    // banner names it (the bare code where there is no name).
    void announce(const QString& code, const QString& name);
    // What the banner shows now; empty when it is gone.
    QString bannerText() const;

    static constexpr int kCodeLength = 3;  // the tree's channel codes

private:
    QWidget* window() const;
    bool takeKey(const QKeyEvent& event);
    bool mayZap(const QKeyEvent& press, bool repeated);
    void typeDigit(QChar digit);
    void numberDone();
    void dropNumber();

    web::WebPane& m_pane;
    TvViewActions m_actions;
    toolkit::InputWatch* m_keys;
    QPointer<toolkit::OnScreenBanner> m_banner;
    QPointer<toolkit::PointerHider> m_pointer;
    TvViewOptions m_options;
    QString m_digits;
    QTimer m_digitTimer;
    toolkit::KeyRepeats m_repeats;
    quint64 m_lastZap = 0;  // the timestamp of the key press that zapped last
};

}  // namespace tivora::ui
