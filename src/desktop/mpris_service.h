// SPDX-License-Identifier: MIT
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

namespace tivora::desktop {

class MediaPlayerHost;
struct MprisState;

// The program's player for the desktop's media controls (panels, media keys, phone remotes,
// playerctl): org.mpris.MediaPlayer2 and org.mpris.MediaPlayer2.Player at /org/mpris/MediaPlayer2,
// on the bus name org.mpris.MediaPlayer2.tivora, or .tivora.instance<pid> while another program
// holds that. It can neither seek nor open addresses: whatever a caller sends, the host is asked
// only for what its interface offers. Without a bus it stays off, silently. What the host reports
// is announced once an event-loop turn at most, and only what differs from the last announcement:
// a page that flips its video's state keeps neither the bus nor the desktop's panels busy.
class MprisService final : public QObject {
    Q_OBJECT
public:
    static constexpr char16_t kBusName[] = u"org.mpris.MediaPlayer2.tivora";
    static constexpr char16_t kObjectPath[] = u"/org/mpris/MediaPlayer2";
    // The installed desktop entry's name, without ".desktop".
    static constexpr char16_t kDesktopEntry[] = u"org.tivora.tivora";

    // On the session bus where one runs (named by DBUS_SESSION_BUS_ADDRESS, or the user's bus in
    // $XDG_RUNTIME_DIR); none is ever launched for the program.
    MprisService(MediaPlayerHost& host, QObject* parent);
    MprisService(MediaPlayerHost& host, const QDBusConnection& connection, QObject* parent);
    ~MprisService() override;
    Q_DISABLE_COPY_MOVE(MprisService)

    // The bus name taken; empty when the service is not on a bus.
    QString busName() const { return m_busName; }

private:
    void announceChanges();

    MediaPlayerHost& m_host;
    QDBusConnection m_connection;
    QString m_busName;
    std::unique_ptr<MprisState> m_announced;
    QTimer m_announcing;
};

}  // namespace tivora::desktop
