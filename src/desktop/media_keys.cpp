// SPDX-License-Identifier: MIT
#include "desktop/media_keys.h"

#include "desktop/media_player_host.h"

#include <QCoreApplication>
#include <QKeyEvent>

#include <array>

namespace tivora::desktop {

namespace {

struct MediaKey {
    Qt::Key key;
    void (MediaPlayerHost::*action)();
};

// X keyboards send one "play" key for play/pause, and the desktops make it toggle: so does the
// program, the keys that only play or only pause stay as they are.
constexpr std::array kMediaKeys{
    MediaKey{Qt::Key_MediaNext, &MediaPlayerHost::nextChannel},
    MediaKey{Qt::Key_MediaPrevious, &MediaPlayerHost::previousChannel},
    MediaKey{Qt::Key_MediaTogglePlayPause, &MediaPlayerHost::playPause},
    MediaKey{Qt::Key_MediaPlay, &MediaPlayerHost::playPause},
    MediaKey{Qt::Key_MediaPause, &MediaPlayerHost::pause},
    MediaKey{Qt::Key_MediaStop, &MediaPlayerHost::stop},
};

const MediaKey* mediaKeyOf(int key)
{
    for (const MediaKey& mediaKey : kMediaKeys) {
        if (mediaKey.key == key)
            return &mediaKey;
    }
    return nullptr;
}

}  // namespace

MediaKeys::MediaKeys(MediaPlayerHost& host, QObject* parent) : QObject(parent), m_host(host)
{
    QCoreApplication::instance()->installEventFilter(this);
}

MediaKeys::~MediaKeys()
{
    if (QCoreApplication* application = QCoreApplication::instance())
        application->removeEventFilter(this);
}

// A key press passes the application's filters once for the window and again for every widget it
// is handed on to (a web view's own inner window too): taken at the first, it acts once and the
// page never sees it.
bool MediaKeys::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
        return QObject::eventFilter(watched, event);
    const auto* keyEvent = static_cast<QKeyEvent*>(event);
    const MediaKey* mediaKey = mediaKeyOf(keyEvent->key());
    if (!mediaKey)
        return QObject::eventFilter(watched, event);
    if (type == QEvent::KeyPress && !keyEvent->isAutoRepeat())
        (m_host.*mediaKey->action)();
    event->accept();
    return true;
}

}  // namespace tivora::desktop
