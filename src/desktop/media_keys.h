// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>

namespace tivora::desktop {

class MediaPlayerHost;

// The keyboard's media keys pressed in any of the program's windows, whatever widget (a web view
// too) has the focus, do what the desktop's media controls do. Where the desktop takes the keys for
// itself they never reach the program, and the desktop asks the MPRIS player instead.
class MediaKeys final : public QObject {
    Q_OBJECT
public:
    // Watches the application's key presses for as long as it lives.
    MediaKeys(MediaPlayerHost& host, QObject* parent);
    ~MediaKeys() override;
    Q_DISABLE_COPY_MOVE(MediaKeys)

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    MediaPlayerHost& m_host;
};

}  // namespace tivora::desktop
