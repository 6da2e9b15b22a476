// SPDX-License-Identifier: MIT
#pragma once

#include "desktop/media_player_host.h"

namespace tivora::ui {

class MainWindow;

// The main window as the desktop's media controls and the media keys see it: the channel watched,
// the playback pane's main video, the TV view; zapping as Page Down and Page Up do.
class MainWindowMediaHost final : public desktop::MediaPlayerHost {
    Q_OBJECT
public:
    // Owned by the window.
    explicit MainWindowMediaHost(MainWindow& window);

    QString channelCode() const override;
    QString channelTitle() const override;
    desktop::PlaybackStatus playbackStatus() const override;
    bool isFullscreen() const override;
    void setFullscreen(bool on) override;
    void nextChannel() override;
    void previousChannel() override;
    void play() override;
    void pause() override;
    void playPause() override;
    void stop() override;
    void raise() override;
    void quit() override;

private:
    MainWindow& m_window;
};

}  // namespace tivora::ui
