// SPDX-License-Identifier: MIT
#pragma once

#include "desktop/media_player_host.h"

#include <QStringList>

namespace tivora::test {

// A player host that records what it is asked, by the host's member names, and whose state a test
// sets; every change of state is announced, as the program's host announces it.
class RecordingMediaHost final : public desktop::MediaPlayerHost {
public:
    QStringList calls;
    QString code = QStringLiteral("513");
    QString title = QStringLiteral("513.凤凰卫视中文台(UUS)");
    desktop::PlaybackStatus status = desktop::PlaybackStatus::Playing;
    bool fullscreen = false;

    void setState(const QString& newCode, const QString& newTitle, desktop::PlaybackStatus newStatus,
                  bool newFullscreen)
    {
        code = newCode;
        title = newTitle;
        status = newStatus;
        fullscreen = newFullscreen;
        Q_EMIT changed();
    }

    QString channelCode() const override { return code; }
    QString channelTitle() const override { return title; }
    desktop::PlaybackStatus playbackStatus() const override { return status; }
    bool isFullscreen() const override { return fullscreen; }
    void setFullscreen(bool on) override
    {
        calls.append(on ? QStringLiteral("setFullscreen(true)") : QStringLiteral("setFullscreen(false)"));
    }
    void nextChannel() override { calls.append(QStringLiteral("nextChannel")); }
    void previousChannel() override { calls.append(QStringLiteral("previousChannel")); }
    void play() override { calls.append(QStringLiteral("play")); }
    void pause() override { calls.append(QStringLiteral("pause")); }
    void playPause() override { calls.append(QStringLiteral("playPause")); }
    void stop() override { calls.append(QStringLiteral("stop")); }
    void raise() override { calls.append(QStringLiteral("raise")); }
    void quit() override { calls.append(QStringLiteral("quit")); }
};

}  // namespace tivora::test
