// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>

class QKeyEvent;
class QWidget;

namespace tivora::toolkit {
class InputWatch;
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

// The playback pane filling the screen for watching from the sofa: its keys, taken before the
// page (Page Down / Page Up, digits, BackSpace, Alt+Return; every other key goes to the page), the
// banner that names each channel over the picture, and the pointer that hides while unused.
class TvView final : public QObject {
    Q_OBJECT
public:
    TvView(web::WebPane& pane, TvViewActions actions, QObject* parent);

    // The pane came to fill the screen, or went back.
    void started();
    void ended();

    // A channel came up: the banner names it (the bare code where there is no name).
    void announce(const QString& code, const QString& name);
    // What the banner shows now; empty when it is gone.
    QString bannerText() const;

    static constexpr int kBannerMilliseconds = 3000;
    static constexpr int kDigitMilliseconds = 2000;  // after the last digit, the number is done
    static constexpr int kPointerMilliseconds = 3000;
    static constexpr int kCodeLength = 3;  // the tree's channel codes

private:
    QWidget* window() const;
    bool takeKey(const QKeyEvent& event);
    void typeDigit(QChar digit);
    void numberDone();

    web::WebPane& m_pane;
    TvViewActions m_actions;
    toolkit::InputWatch* m_keys;
    QPointer<toolkit::OnScreenBanner> m_banner;
    QPointer<toolkit::PointerHider> m_pointer;
    QString m_digits;
    QTimer m_digitTimer;
};

}  // namespace tivora::ui
