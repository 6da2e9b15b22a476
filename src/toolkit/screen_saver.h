// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QSet>

class QWebEnginePage;

namespace tivora::toolkit {

// Asks the desktop's screen saver (org.freedesktop.ScreenSaver on the session bus) to hold off
// while any page of the program plays sound, and lets go when none does and when the program
// quits. The engine's own request depends on which desktop it believes it runs on and names the
// program by its path; this one always asks, in the program's name.
class ScreenSaverHold final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ScreenSaverHold)
public:
    static ScreenSaverHold* instance();
    void watch(QWebEnginePage* page);

    ~ScreenSaverHold() override;

private:
    explicit ScreenSaverHold(QObject* parent);
    void setPlaying(const QObject* page, bool playing);
    void inhibit();
    void release();

    QSet<const QObject*> m_playing;
    uint m_cookie = 0;
    bool m_requestPending = false;
    bool m_quitting = false;
};

}  // namespace tivora::toolkit
