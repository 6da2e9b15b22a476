// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QString>

namespace tivora::desktop {

// What the watched picture is doing, as the desktop's media controls show it.
enum class PlaybackStatus { Stopped, Playing, Paused };

// The program as the desktop's media controls and the media keys see it: one player whose
// "track" is the channel being watched. The ui implements it over its windows; the desktop side
// only reads it and asks it to act, so that nothing from the session bus reaches the windows in
// any other way.
class MediaPlayerHost : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~MediaPlayerHost() override = default;
    Q_DISABLE_COPY_MOVE(MediaPlayerHost)

    // The channel's code ("513") and its name as the channel list shows it; both empty when none.
    virtual QString channelCode() const = 0;
    virtual QString channelTitle() const = 0;
    virtual PlaybackStatus playbackStatus() const = 0;
    // The program's own full-screen TV view.
    virtual bool isFullscreen() const = 0;
    virtual void setFullscreen(bool on) = 0;

    virtual void nextChannel() = 0;
    virtual void previousChannel() = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void playPause() = 0;
    virtual void stop() = 0;
    virtual void raise() = 0;
    // As the user closing the main window.
    virtual void quit() = 0;

Q_SIGNALS:
    // Any of the channel, the status or the full-screen view may have changed.
    void changed();
};

}  // namespace tivora::desktop
