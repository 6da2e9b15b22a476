// SPDX-License-Identifier: MIT
#include "ui/main_window_media_host.h"

#include "ui/main_window.h"
#include "web/main_video.h"
#include "web/web_pane.h"

namespace tivora::ui {

using web::MainVideoCommand;
using web::MainVideoState;

// Translates between the desktop's media controls and the main window, keeping no playback state
// of its own. Queries read the window or its playback pane at the moment of the call, and commands
// are passed straight on. Both signals connected here lead to changed(), so a new channel, a TV
// view switch and a change in the page's video are all reported the same way.
MainWindowMediaHost::MainWindowMediaHost(MainWindow& window) : desktop::MediaPlayerHost(&window), m_window(window)
{
    connect(&window, &MainWindow::watchingChanged, this, &MediaPlayerHost::changed);
    connect(&window.playbackPane(), &web::WebPane::mainVideoStateChanged, this, &MediaPlayerHost::changed);
}

QString MainWindowMediaHost::channelCode() const { return m_window.currentChannelCode(); }

QString MainWindowMediaHost::channelTitle() const { return m_window.currentChannelTitle(); }

desktop::PlaybackStatus MainWindowMediaHost::playbackStatus() const
{
    switch (m_window.playbackPane().mainVideoState()) {
    case MainVideoState::Playing:
        return desktop::PlaybackStatus::Playing;
    case MainVideoState::Paused:
        return desktop::PlaybackStatus::Paused;
    // A page without a main video counts as Stopped, even while a channel is selected.
    case MainVideoState::None:
        break;
    }
    return desktop::PlaybackStatus::Stopped;
}

bool MainWindowMediaHost::isFullscreen() const { return m_window.isTvView(); }

// The switch is reported back through the pane's fullScreenChanged, which makes the window emit
// watchingChanged.
void MainWindowMediaHost::setFullscreen(bool on) { m_window.setTvView(on); }

void MainWindowMediaHost::nextChannel() { m_window.nextChannel(); }

void MainWindowMediaHost::previousChannel() { m_window.previousChannel(); }

void MainWindowMediaHost::play() { m_window.playbackPane().controlMainVideo(MainVideoCommand::Play); }

void MainWindowMediaHost::pause() { m_window.playbackPane().controlMainVideo(MainVideoCommand::Pause); }

void MainWindowMediaHost::playPause() { m_window.playbackPane().controlMainVideo(MainVideoCommand::PlayPause); }

void MainWindowMediaHost::stop() { m_window.playbackPane().controlMainVideo(MainVideoCommand::Stop); }

void MainWindowMediaHost::raise() { m_window.bringToFront(); }

// close() sends a close event, as the title bar's button does.
void MainWindowMediaHost::quit() { m_window.close(); }

}  // namespace tivora::ui
