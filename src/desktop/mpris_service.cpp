// SPDX-License-Identifier: MIT
#include "desktop/mpris_service.h"

#include "desktop/media_player_host.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QDir>
#include <QFileInfo>
#include <QVariantMap>

#include <array>

namespace tivora::desktop {

namespace {

// Presents the watched channel to the session bus as one media player, driven by two constant
// tables. An incoming call reaches handleMessage, which hands property calls to properties() and
// looks up the rest in kMethods; the small functions in the table rows then read or act on the
// host. Introspection text is built from those same rows, so a new row is both answered and
// advertised. In the other direction, the host's changed signal starts a timer, and
// announceChanges compares a fresh MprisState with the last one announced. Handlers and snapshots
// use the host by reference, so it must outlive the service.
constexpr char16_t kRootInterface[] = u"org.mpris.MediaPlayer2";
constexpr char16_t kPlayerInterface[] = u"org.mpris.MediaPlayer2.Player";
// Stands in as the track id while no channel is watched: D-Bus has no null object path, and an
// empty string is not a valid one.
constexpr char16_t kNoTrack[] = u"/org/mpris/MediaPlayer2/TrackList/NoTrack";

// These words go out on the bus as they are, so they must keep the MPRIS spelling. The switch has
// no default, which lets the compiler warn when a new status is not handled.
QString statusName(PlaybackStatus status)
{
    switch (status) {
    case PlaybackStatus::Playing:
        return QStringLiteral("Playing");
    case PlaybackStatus::Paused:
        return QStringLiteral("Paused");
    case PlaybackStatus::Stopped:
        break;
    }
    return QStringLiteral("Stopped");
}

// A channel's own object path: letters and digits as they are, anything else as _ and its UTF-8
// bytes in hex, so that every code gives a valid path and two codes never give the same one.
QDBusObjectPath trackId(const QString& channelCode)
{
    // Without this case the path would end in a slash, which D-Bus does not accept.
    if (channelCode.isEmpty())
        return QDBusObjectPath(QString::fromUtf16(kNoTrack));
    QString path = QStringLiteral("/org/tivora/channel/");
    // "513" becomes /org/tivora/channel/513, "a-b" ends in a_2db and "é" in _c3_a9. The underscore
    // is escaped too, as _5f: left alone, the code "_2d" would give the same path as "-".
    for (const char byte : channelCode.toUtf8()) {
        // Where char is signed, a byte such as 0xc3 would widen to ffffffc3 and print eight digits
        // instead of two.
        const auto c = static_cast<unsigned char>(byte);
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
            path.append(QLatin1Char(static_cast<char>(c)));
        else
            path.append(QStringLiteral("_%1").arg(static_cast<uint>(c), 2, 16, QLatin1Char(u'0')));
    }
    return QDBusObjectPath(path);
}

}  // namespace

// What the desktop was last told, to announce only what changed.
struct MprisState {
    PlaybackStatus status = PlaybackStatus::Stopped;
    QString channelCode;
    QString channelTitle;
    bool fullscreen = false;

    static MprisState of(const MediaPlayerHost& host)
    {
        // Filled by position, so the order must follow the fields above: the code and the title
        // are both strings, and swapping them would still compile.
        return {host.playbackStatus(), host.channelCode(), host.channelTitle(), host.isFullscreen()};
    }

    QVariantMap metadata() const
    {
        // The id is present even without a channel, and is wrapped as an object path so that it
        // travels as D-Bus type o, not as a string.
        QVariantMap metadata{{QStringLiteral("mpris:trackid"), QVariant::fromValue(trackId(channelCode))}};
        if (!channelTitle.isEmpty())
            metadata.insert(QStringLiteral("xesam:title"), channelTitle);
        return metadata;
    }
};

namespace {

const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

using Getter = QVariant (*)(const MediaPlayerHost&);
using Setter = void (*)(MediaPlayerHost&, const QVariant&);
using Action = void (*)(MediaPlayerHost&);

// One row of the property table. The type does double duty: Set compares the incoming value with
// it and introspection derives the advertised signature from it, so the getter must return exactly
// that type.
struct Property {
    const char16_t* interface;
    const char16_t* name;
    QMetaType::Type type;  // of the value a caller must send to set it
    Getter get;
    Setter set;  // null: read only
};

// One row of the method table. Each letter of the signature needs a name at the same index in
// argumentNames, because introspection reads them side by side; more than two letters would run
// past the array and make at() throw.
struct Method {
    const char16_t* interface;
    const char16_t* name;
    const char* signature;  // one letter per argument
    Action act;             // null: no effect
    std::array<const char*, 2> argumentNames = {};
};

constexpr Getter kTrue = [](const MediaPlayerHost&) { return QVariant(true); };
constexpr Getter kFalse = [](const MediaPlayerHost&) { return QVariant(false); };
constexpr Getter kNone = [](const MediaPlayerHost&) { return QVariant(QStringList()); };
// The literal must be a double: a plain 1 would be sent as an integer, against the Double type in
// the rows that use it.
constexpr Getter kOne = [](const MediaPlayerHost&) { return QVariant(1.0); };
// Differs from a null setter: the property is shown as readwrite and Set succeeds without effect,
// where null would answer PropertyReadOnly.
constexpr Setter kIgnored = [](MediaPlayerHost&, const QVariant&) {};

// The two interfaces, as the desktop reads them. Live television plays at its own pace and at the
// page's own volume, can be neither sought nor given an address to open: those are answered
// without effect (a Rate of 0 pauses the main video), OpenUri with an error.
const std::array kProperties{
    Property{kRootInterface, u"CanQuit", QMetaType::Bool, kTrue, nullptr},
    Property{kRootInterface, u"CanRaise", QMetaType::Bool, kTrue, nullptr},
    Property{kRootInterface, u"CanSetFullscreen", QMetaType::Bool, kTrue, nullptr},
    Property{kRootInterface, u"Fullscreen", QMetaType::Bool,
             [](const MediaPlayerHost& host) { return QVariant(host.isFullscreen()); },
             [](MediaPlayerHost& host, const QVariant& on) { host.setFullscreen(on.toBool()); }},
    Property{kRootInterface, u"HasTrackList", QMetaType::Bool, kFalse, nullptr},
    Property{kRootInterface, u"Identity", QMetaType::QString,
             [](const MediaPlayerHost&) { return QVariant(QStringLiteral("Tivora")); }, nullptr},
    Property{kRootInterface, u"DesktopEntry", QMetaType::QString,
             [](const MediaPlayerHost&) { return QVariant(QString::fromUtf16(MprisService::kDesktopEntry)); }, nullptr},
    Property{kRootInterface, u"SupportedUriSchemes", QMetaType::QStringList, kNone, nullptr},
    Property{kRootInterface, u"SupportedMimeTypes", QMetaType::QStringList, kNone, nullptr},
    Property{kPlayerInterface, u"PlaybackStatus", QMetaType::QString,
             [](const MediaPlayerHost& host) { return QVariant(statusName(host.playbackStatus())); }, nullptr},
    Property{kPlayerInterface, u"Metadata", QMetaType::QVariantMap,
             [](const MediaPlayerHost& host) { return QVariant(MprisState::of(host).metadata()); }, nullptr},
    Property{kPlayerInterface, u"Rate", QMetaType::Double, kOne,
             [](MediaPlayerHost& host, const QVariant& rate) {
                 // A rate such as 0.5 or 2.0 is answered with success and dropped; the getter goes
                 // on reporting 1.0.
                 if (rate.toDouble() == 0.0)
                     host.pause();
             }},
    Property{kPlayerInterface, u"MinimumRate", QMetaType::Double, kOne, nullptr},
    Property{kPlayerInterface, u"MaximumRate", QMetaType::Double, kOne, nullptr},
    Property{kPlayerInterface, u"Volume", QMetaType::Double, kOne, kIgnored},
    Property{kPlayerInterface, u"Position", QMetaType::LongLong,
             [](const MediaPlayerHost&) { return QVariant(qlonglong(0)); }, nullptr},
    Property{kPlayerInterface, u"CanGoNext", QMetaType::Bool, kTrue, nullptr},
    Property{kPlayerInterface, u"CanGoPrevious", QMetaType::Bool, kTrue, nullptr},
    Property{kPlayerInterface, u"CanPlay", QMetaType::Bool, kTrue, nullptr},
    Property{kPlayerInterface, u"CanPause", QMetaType::Bool, kTrue, nullptr},
    Property{kPlayerInterface, u"CanSeek", QMetaType::Bool, kFalse, nullptr},
    Property{kPlayerInterface, u"CanControl", QMetaType::Bool, kTrue, nullptr},
};

// Names are unique across both interfaces, which lets a call that names no interface be matched by
// its member alone. A row with a null action still has its signature checked.
const std::array kMethods{
    Method{kRootInterface, u"Raise", "", [](MediaPlayerHost& host) { host.raise(); }},
    Method{kRootInterface, u"Quit", "", [](MediaPlayerHost& host) { host.quit(); }},
    Method{kPlayerInterface, u"Next", "", [](MediaPlayerHost& host) { host.nextChannel(); }},
    Method{kPlayerInterface, u"Previous", "", [](MediaPlayerHost& host) { host.previousChannel(); }},
    Method{kPlayerInterface, u"Play", "", [](MediaPlayerHost& host) { host.play(); }},
    Method{kPlayerInterface, u"Pause", "", [](MediaPlayerHost& host) { host.pause(); }},
    Method{kPlayerInterface, u"PlayPause", "", [](MediaPlayerHost& host) { host.playPause(); }},
    Method{kPlayerInterface, u"Stop", "", [](MediaPlayerHost& host) { host.stop(); }},
    Method{kPlayerInterface, u"Seek", "x", nullptr, {"Offset"}},
    Method{kPlayerInterface, u"SetPosition", "ox", nullptr, {"TrackId", "Position"}},
    Method{kPlayerInterface, u"OpenUri", "s", nullptr, {"Uri"}},
};

// What introspection shows, read from the tables above (the standard interfaces Qt adds itself).
QString introspection()
{
    QString xml;
    for (const char16_t* interface : {kRootInterface, kPlayerInterface}) {
        xml += QStringLiteral("  <interface name=\"%1\">\n").arg(QString::fromUtf16(interface));
        for (const Method& method : kMethods) {
            // Views compare the characters; == on the bare pointers would compare addresses.
            if (QStringView(method.interface) != QStringView(interface))
                continue;
            // For SetPosition, "ox" yields two elements: TrackId of type o, then Position of type
            // x.
            QString arguments;
            for (int i = 0; method.signature[i] != '\0'; ++i)
                arguments +=
                    QStringLiteral("<arg name=\"%1\" type=\"%2\" direction=\"in\"/>")
                        .arg(QLatin1StringView(method.argumentNames.at(i)), QString(QLatin1Char(method.signature[i])));
            const QString name = QString::fromUtf16(method.name);
            xml += arguments.isEmpty() ? QStringLiteral("    <method name=\"%1\"/>\n").arg(name)
                                       : QStringLiteral("    <method name=\"%1\">%2</method>\n").arg(name, arguments);
        }
        if (QStringView(interface) == QStringView(kPlayerInterface))
            xml += QStringLiteral("    <signal name=\"Seeked\"><arg name=\"Position\" type=\"x\"/></signal>\n");
        for (const Property& property : kProperties) {
            // The Qt type is turned into its D-Bus signature here: Double gives d, QStringList
            // gives as, QVariantMap gives a{sv}.
            if (QStringView(property.interface) == QStringView(interface))
                xml += QStringLiteral("    <property name=\"%1\" type=\"%2\" access=\"%3\"/>\n")
                           .arg(QString::fromUtf16(property.name),
                                QLatin1StringView(QDBusMetaType::typeToSignature(QMetaType(property.type))),
                                property.set ? QStringLiteral("readwrite") : QStringLiteral("read"));
        }
        xml += QStringLiteral("  </interface>\n");
    }
    return xml;
}

// Without an address libdbus launches a bus of its own for the program (dbus-launch, with X): the
// service stays off instead.
QDBusConnection sessionBusIfRunning()
{
    // Either a non-empty bus address or an existing socket file named bus in the runtime directory
    // will do. The check for an empty directory matters, since QDir would take it as the current
    // directory and a file called bus there would count.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") ||
        (!runtime.isEmpty() && QFileInfo::exists(QDir(runtime).filePath(QStringLiteral("bus")))))
        return QDBusConnection::sessionBus();
    return QDBusConnection(QString());  // not connected
}

bool isMprisInterface(const QString& interface)
{
    return interface == QStringView(kRootInterface) || interface == QStringView(kPlayerInterface);
}

// The player object at /org/mpris/MediaPlayer2. Every message is read against the tables above,
// its signature exactly: what does not fit is refused with the standard errors, and nothing but
// the host's own members is ever called.
class PlayerObject final : public QDBusVirtualObject {
public:
    PlayerObject(MediaPlayerHost& host, QObject* parent) : QDBusVirtualObject(parent), m_host(host) {}

    QString introspect(const QString&) const override { return introspection(); }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        // Must come before the next test, which would otherwise hand property calls back to Qt.
        if (message.interface() == kPropertiesInterface)
            return answer(message, connection, properties(message));
        // D-Bus allows a call to leave out its interface; such a call goes on to the method table.
        if (!message.interface().isEmpty() && !isMprisInterface(message.interface()))
            return false;  // Introspectable and Peer: Qt's own
        for (const Method& method : kMethods) {
            if (message.member() != QStringView(method.name) ||
                (!message.interface().isEmpty() && message.interface() != QStringView(method.interface)))
                continue;
            // Next sent with a string, or Seek with a 32-bit integer, is refused here before
            // anything reaches the host. No later row needs trying, as a member name occurs once.
            if (message.signature() != QLatin1StringView(method.signature))
                return answer(message, connection, invalidArguments(message));
            // Comes after the signature check, so a malformed OpenUri is still answered with
            // InvalidArgs.
            if (method.name == QStringView(u"OpenUri"))
                return answer(message, connection,
                              message.createErrorReply(QDBusError::NotSupported,
                                                       QStringLiteral("This player opens no addresses")));
            // The action runs to its end before the reply is sent.
            if (method.act)
                method.act(m_host);
            return answer(message, connection, message.createReply());
        }
        // Also reached when the member exists but on the other interface, as with Next called on
        // the root one.
        return answer(message, connection,
                      message.createErrorReply(QDBusError::UnknownMethod,
                                               QStringLiteral("No method %1 here").arg(message.member())));
    }

private:
    // Returns true even when nothing is sent, because true tells Qt that the message was dealt
    // with. Callers that asked for no reply get none, not even an error.
    static bool answer(const QDBusMessage& message, const QDBusConnection& connection, const QDBusMessage& reply)
    {
        if (message.isReplyRequired())
            connection.send(reply);
        return true;
    }

    // Next called with a string is answered "Next does not take (s)".
    static QDBusMessage invalidArguments(const QDBusMessage& message)
    {
        return message.createErrorReply(
            QDBusError::InvalidArgs,
            QStringLiteral("%1 does not take (%2)").arg(message.member(), message.signature()));
    }

    // The pointer leads into the constant table and stays valid. Null covers an unknown interface
    // as well as an unknown name, so Get and Set report both as UnknownProperty.
    static const Property* find(const QString& interface, const QString& name)
    {
        for (const Property& property : kProperties) {
            if (interface == QStringView(property.interface) && name == QStringView(property.name))
                return &property;
        }
        return nullptr;
    }

    QDBusMessage properties(const QDBusMessage& message)
    {
        const QString member = message.member();
        const QString signature = message.signature();
        const QVariantList arguments = message.arguments();
        // Matching the whole signature is what makes the indexed reads of the arguments valid,
        // here and below: a call with too few arguments never gets that far.
        if (member == QLatin1StringView("GetAll") && signature == QLatin1StringView("s")) {
            const QString interface = arguments.at(0).toString();
            if (!isMprisInterface(interface))
                return message.createErrorReply(QDBusError::UnknownInterface,
                                                QStringLiteral("No interface %1 here").arg(interface));
            QVariantMap values;
            for (const Property& property : kProperties) {
                if (interface == QStringView(property.interface))
                    values.insert(QString::fromUtf16(property.name), property.get(m_host));
            }
            return message.createReply(QVariant(values));
        }
        if ((member == QLatin1StringView("Get") && signature == QLatin1StringView("ss")) ||
            (member == QLatin1StringView("Set") && signature == QLatin1StringView("ssv"))) {
            const Property* property = find(arguments.at(0).toString(), arguments.at(1).toString());
            if (!property)
                return message.createErrorReply(QDBusError::UnknownProperty, QStringLiteral("No such property here"));
            // Get is declared to return a variant, hence the wrapper; the bare value would go out
            // under its own type.
            if (member == QLatin1StringView("Get"))
                return message.createReply(QVariant::fromValue(QDBusVariant(property->get(m_host))));
            // Tested before the value's type, so writing Identity gives PropertyReadOnly whatever
            // was sent.
            if (!property->set)
                return message.createErrorReply(
                    QDBusError::PropertyReadOnly,
                    QStringLiteral("%1 is read only").arg(QString::fromUtf16(property->name)));
            // The third argument arrives as a D-Bus variant and is unwrapped before its type can
            // be compared.
            const QVariant value = arguments.at(2).value<QDBusVariant>().variant();
            // No conversion is attempted: a Volume sent as the integer 1 is refused, and 1.0 is
            // accepted. The setters can therefore rely on the type in their row.
            if (value.metaType().id() != property->type)
                return invalidArguments(message);
            property->set(m_host, value);
            return message.createReply();
        }
        return message.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("No method %1 here").arg(member));
    }

    MediaPlayerHost& m_host;
};

}  // namespace

MprisService::MprisService(MediaPlayerHost& host, QObject* parent) : MprisService(host, sessionBusIfRunning(), parent)
{
}

// Each early return leaves m_busName empty and the host's signal unconnected, so the service
// exists but announces nothing. The first snapshot is taken before the player can be found on the
// bus, and later changes are measured against it.
MprisService::MprisService(MediaPlayerHost& host, const QDBusConnection& connection, QObject* parent)
    : QObject(parent),
      m_host(host),
      m_connection(connection),
      m_announced(std::make_unique<MprisState>(MprisState::of(host)))
{
    // With a zero interval the timer fires once control is back in the event loop, so several
    // changes reported in a row end in one comparison.
    m_announcing.setSingleShot(true);
    m_announcing.setInterval(0);
    connect(&m_announcing, &QTimer::timeout, this, &MprisService::announceChanges);
    if (!m_connection.isConnected())
        return;
    const QString path = QString::fromUtf16(kObjectPath);
    // The object is put in place before the name is requested, so a client that sees the name
    // appear finds a player behind it. It is a child of this service and is deleted with it.
    if (!m_connection.registerVirtualObject(path, new PlayerObject(host, this)))
        return;
    const QString name = QString::fromUtf16(kBusName);
    // Process 4242 would ask for org.mpris.MediaPlayer2.tivora.instance4242.
    const QString instanceName = name + QStringLiteral(".instance%1").arg(QCoreApplication::applicationPid());
    if (m_connection.registerService(name))
        m_busName = name;
    else if (m_connection.registerService(instanceName))
        m_busName = instanceName;
    else {
        // With neither name granted, the path registered above is withdrawn again.
        m_connection.unregisterObject(path);
        return;
    }
    connect(&host, &MediaPlayerHost::changed, this, [this] {
        // A timer already running is left alone, as start() would begin its wait anew.
        if (!m_announcing.isActive())
            m_announcing.start();
    });
}

MprisService::~MprisService()
{
    // An empty name means the constructor left nothing registered. Otherwise the name goes first
    // and the path second, the reverse of the set-up, so the name never stands without its player.
    if (m_busName.isEmpty())
        return;
    m_connection.unregisterService(m_busName);
    m_connection.unregisterObject(QString::fromUtf16(kObjectPath));
}

void MprisService::announceChanges()
{
    // One snapshot serves all the comparisons and then becomes the new reference, so what is sent
    // and what is remembered agree.
    const MprisState now = MprisState::of(m_host);
    // Takes the interface as a parameter because a PropertiesChanged signal covers a single one; a
    // change to both full screen and status needs two signals.
    const auto announce = [this](const char16_t* interface, const QVariantMap& changed) {
        QDBusMessage signal = QDBusMessage::createSignal(QString::fromUtf16(kObjectPath), kPropertiesInterface,
                                                         QStringLiteral("PropertiesChanged"));
        // The order is fixed by the signal: interface, changed values, then names of properties to
        // be read again. The last list is empty because new values are always sent along.
        signal << QString::fromUtf16(interface) << changed << QStringList();
        m_connection.send(signal);
    };
    if (now.fullscreen != m_announced->fullscreen)
        announce(kRootInterface, {{QStringLiteral("Fullscreen"), now.fullscreen}});
    QVariantMap playerChanges;
    if (now.status != m_announced->status)
        playerChanges.insert(QStringLiteral("PlaybackStatus"), statusName(now.status));
    // The map is a single property, so a change of title alone sends the track id again too.
    if (now.channelCode != m_announced->channelCode || now.channelTitle != m_announced->channelTitle)
        playerChanges.insert(QStringLiteral("Metadata"), now.metadata());
    // A status that went from Playing to Paused and back before the timer fired leaves nothing to
    // send.
    if (!playerChanges.isEmpty())
        announce(kPlayerInterface, playerChanges);
    *m_announced = now;
}

}  // namespace tivora::desktop
