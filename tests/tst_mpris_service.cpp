// SPDX-License-Identifier: MIT
// The desktop's media controls on a private session bus, as a desktop panel, a phone remote or
// playerctl (Debian's client, which no one here wrote) sees the program, over a host that records
// what it is asked.
#include "desktop/mpris_service.h"
#include "support/private_bus.h"
#include "support/recording_media_host.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using tivora::desktop::MprisService;
using tivora::desktop::PlaybackStatus;
using tivora::test::PrivateBus;
using tivora::test::RecordingMediaHost;

namespace {

// The name the first service on a bus gets. A further one gets a suffix, so calls sent to this
// name always go to the first.
const QString kBusName = QStringLiteral("org.mpris.MediaPlayer2.tivora");
const QString kPath = QStringLiteral("/org/mpris/MediaPlayer2");
// An interface name, although it is also the beginning of the bus name; Raise, Quit and Fullscreen
// belong to it.
const QString kRoot = QStringLiteral("org.mpris.MediaPlayer2");
const QString kPlayer = QStringLiteral("org.mpris.MediaPlayer2.Player");
// The standard interface through which GetAll, Set and the PropertiesChanged signal travel for
// both MPRIS interfaces.
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
// Set in a copy of this test that runs one function with no session bus in its environment.
constexpr char kWithoutSessionBus[] = "TIVORA_TEST_WITHOUT_SESSION_BUS";

}  // namespace

// Every PropertiesChanged the service sends, as a listener on the bus receives it.
class PropertiesChangedLog final : public QObject {
    Q_OBJECT
public:
    // In order of arrival: the interface that changed, and its changed properties with their new
    // values.
    QList<std::pair<QString, QVariantMap>> received;

public Q_SLOTS:
    // The types must agree with the SLOT() texts in the tests and with the signal's own arguments,
    // or the connection is refused. The third argument, the names sent without a value, is not
    // kept.
    void record(const QString& interface, const QVariantMap& changed, const QStringList&)
    {
        received.append({interface, changed});
    }
};

// Most tests build a RecordingMediaHost and an MprisService over it, then talk to that service
// from outside, by playerctl or by m_client, and check host.calls. Service and test share one
// thread, so every wait for an answer has to keep the event loop running. Each test's service must
// give up its bus name when it is destroyed, or the next one would not get the plain name.
class MprisServiceTest final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // The copy started by withoutASessionBus_noneIsLaunched() passes through here too. It must
        // keep its environment without a bus, so nothing is started or set for it and m_client
        // stays null.
        if (qEnvironmentVariableIsSet(kWithoutSessionBus))
            return;
        if (QStandardPaths::findExecutable(QStringLiteral("playerctl")).isEmpty())
            QFAIL("playerctl is not installed (TEST_PACKAGES in scripts/common.sh)");
        // Gives a text on failure and an empty one on success.
        const QString failure = m_bus.start();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        // The program's session bus and playerctl's, read when each first reaches for it.
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus.address().toUtf8());
        // The client has its own connection to the private bus, so its calls cross the bus as
        // those of another program would, instead of going over the service's connection.
        m_client =
            std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(m_bus.address(), QStringLiteral("client")));
        QVERIFY(m_client->isConnected());
    }

    void cleanupTestCase()
    {
        // A named connection closes when its last user lets go, so the handle is dropped before
        // the name is given up, and both before the bus stops.
        m_client.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("client"));
        m_bus.stop();
    }

    void playerctlListsTheProgramOnce_andReadsTheChannelAndStatus()
    {
        RecordingMediaHost host;
        MprisService service(host, nullptr);
        // Nobody else is on this bus with the name, so the service gets it without a suffix.
        QCOMPARE(service.busName(), kBusName);

        // playerctl prints names without their common beginning: org.mpris.MediaPlayer2.tivora
        // becomes "tivora".
        QCOMPARE(playerctl({QStringLiteral("--list-all")}), QStringLiteral("tivora"));
        QCOMPARE(playerctl({QStringLiteral("metadata"), QStringLiteral("xesam:title")}), host.title);
        QCOMPARE(unquoted(playerctl({QStringLiteral("metadata"), QStringLiteral("mpris:trackid")})),
                 QStringLiteral("/org/tivora/channel/513"));
        QCOMPARE(playerctl({QStringLiteral("status")}), QStringLiteral("Playing"));

        // With no channel code there is no track, and the track id must change to the path that
        // MPRIS reserves for this. It may not be empty, since an object path cannot be.
        host.setState({}, {}, PlaybackStatus::Stopped, false);
        QCOMPARE(playerctl({QStringLiteral("status")}), QStringLiteral("Stopped"));
        QCOMPARE(unquoted(playerctl({QStringLiteral("metadata"), QStringLiteral("mpris:trackid")})),
                 QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack"));
        // Reading properties must have no effect on playback: none of the queries above may reach
        // one of the host's controls.
        QCOMPARE(host.calls, QStringList());
    }

    void everyPropertyReadsAsTheDesktopExpects()
    {
        RecordingMediaHost host;
        // Set before the service exists, so the value below can only come from the host's state as
        // the service reads it, not from a change it was told of.
        host.status = PlaybackStatus::Paused;
        MprisService service(host, nullptr);

        const QVariantMap root = getAll(kRoot);
        QCOMPARE(root.value(QStringLiteral("Identity")).toString(), QStringLiteral("Tivora"));
        QCOMPARE(root.value(QStringLiteral("DesktopEntry")).toString(), QStringLiteral("org.tivora.tivora"));
        for (const char* name : {"CanQuit", "CanRaise", "CanSetFullscreen"})
            QVERIFY2(root.value(QString::fromLatin1(name)).toBool(), name);
        // Compared as a QVariant on purpose: toBool() would give false for a property that is
        // missing altogether, while an invalid QVariant does not equal false.
        QCOMPARE(root.value(QStringLiteral("Fullscreen")), QVariant(false));
        QCOMPARE(root.value(QStringLiteral("HasTrackList")), QVariant(false));
        QCOMPARE(root.value(QStringLiteral("SupportedUriSchemes")).toStringList(), QStringList());
        QCOMPARE(root.value(QStringLiteral("SupportedMimeTypes")).toStringList(), QStringList());

        const QVariantMap player = getAll(kPlayer);
        QCOMPARE(player.value(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Paused"));
        for (const char* name : {"CanGoNext", "CanGoPrevious", "CanPlay", "CanPause", "CanControl"})
            QVERIFY2(player.value(QString::fromLatin1(name)).toBool(), name);
        QCOMPARE(player.value(QStringLiteral("CanSeek")), QVariant(false));
        // Lowest and highest rate are both 1.0, which tells a desktop that the speed cannot be
        // changed.
        for (const char* name : {"Rate", "MinimumRate", "MaximumRate"})
            QCOMPARE(player.value(QString::fromLatin1(name)).toDouble(), 1.0);

        // A map inside a map arrives as a raw QDBusArgument and has to be unpacked; a plain
        // toMap() would find nothing in it.
        const QVariantMap metadata = qdbus_cast<QVariantMap>(player.value(QStringLiteral("Metadata")));
        // Reading it as a QDBusObjectPath also checks its type: a track id sent as an ordinary
        // string would give an empty path here.
        QCOMPARE(metadata.value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>().path(),
                 QStringLiteral("/org/tivora/channel/513"));
        QCOMPARE(metadata.value(QStringLiteral("xesam:title")).toString(), host.title);
        QCOMPARE(host.calls, QStringList());
    }

    // What a desktop's tools read first: every property and method the object answers, with its type.
    void introspectionDeclaresWhatTheObjectAnswers()
    {
        RecordingMediaHost host;
        MprisService service(host, nullptr);
        const QDBusMessage reply = call(QDBusMessage::createMethodCall(
            kBusName, kPath, QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect")));
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        const QString xml = reply.arguments().value(0).toString();
        // Compares two answers of the same object: whatever property GetAll returns for an
        // interface must also be declared in the introspection text.
        for (const QString& interface : {kRoot, kPlayer}) {
            QVERIFY2(xml.contains(QStringLiteral("<interface name=\"%1\">").arg(interface)), qPrintable(interface));
            const QVariantMap values = getAll(interface);
            // getAll() gives an empty map when the call fails, and the loop below would then pass
            // without having checked anything.
            QVERIFY(!values.isEmpty());
            for (auto it = values.cbegin(); it != values.cend(); ++it)
                QVERIFY2(xml.contains(QStringLiteral("<property name=\"%1\" type=\"").arg(it.key())),
                         qPrintable(it.key()));
        }
        // Matched as exact text, so spacing and the order of attributes count too. The types are
        // D-Bus signatures: b is a boolean, x a 64-bit integer, s a string, o an object path, as a
        // list of strings and a{sv} a map from names to values of any type.
        for (const char* line : {R"(<property name="Fullscreen" type="b" access="readwrite"/>)",
                                 R"(<property name="Metadata" type="a{sv}" access="read"/>)",
                                 R"(<property name="SupportedUriSchemes" type="as" access="read"/>)",
                                 R"(<property name="Position" type="x" access="read"/>)", R"(<method name="Next"/>)",
                                 R"(<method name="Seek"><arg name="Offset" type="x" direction="in"/></method>)",
                                 R"(<method name="SetPosition"><arg name="TrackId" type="o" direction="in"/>)"
                                 R"(<arg name="Position" type="x" direction="in"/></method>)",
                                 R"(<method name="OpenUri"><arg name="Uri" type="s" direction="in"/></method>)",
                                 R"(<signal name="Seeked"><arg name="Position" type="x"/></signal>)"})
            QVERIFY2(xml.contains(QString::fromLatin1(line)), line);
        QCOMPARE(host.calls, QStringList());
    }

    void eachControlReachesTheHostOnce_data()
    {
        // Each row pairs a playerctl command with the name the host notes down when the matching
        // control is used.
        QTest::addColumn<QStringList>("playerctlArguments");
        QTest::addColumn<QString>("hostCall");
        QTest::newRow("next") << QStringList{QStringLiteral("next")} << QStringLiteral("nextChannel");
        QTest::newRow("previous") << QStringList{QStringLiteral("previous")} << QStringLiteral("previousChannel");
        QTest::newRow("play-pause") << QStringList{QStringLiteral("play-pause")} << QStringLiteral("playPause");
        QTest::newRow("play") << QStringList{QStringLiteral("play")} << QStringLiteral("play");
        QTest::newRow("pause") << QStringList{QStringLiteral("pause")} << QStringLiteral("pause");
        QTest::newRow("stop") << QStringList{QStringLiteral("stop")} << QStringLiteral("stop");
    }

    void eachControlReachesTheHostOnce()
    {
        QFETCH(QStringList, playerctlArguments);
        QFETCH(QString, hostCall);
        RecordingMediaHost host;
        MprisService service(host, nullptr);
        // Returns once playerctl has exited, so the record is compared without further waiting.
        playerctl(playerctlArguments);
        // The whole list is compared, so a control passed on twice fails as one that never arrives
        // does.
        QCOMPARE(host.calls, QStringList{hostCall});
    }

    void raiseQuitAndFullscreenReachTheHost_data()
    {
        // These are raw messages rather than playerctl commands. They are only built here; call()
        // sends them when the row runs.
        QTest::addColumn<QDBusMessage>("message");
        QTest::addColumn<QString>("hostCall");
        QTest::newRow("Raise") << QDBusMessage::createMethodCall(kBusName, kPath, kRoot, QStringLiteral("Raise"))
                               << QStringLiteral("raise");
        QTest::newRow("Quit") << QDBusMessage::createMethodCall(kBusName, kPath, kRoot, QStringLiteral("Quit"))
                              << QStringLiteral("quit");
        QTest::newRow("Fullscreen on") << setProperty(kRoot, QStringLiteral("Fullscreen"), true)
                                       << QStringLiteral("setFullscreen(true)");
        QTest::newRow("Fullscreen off") << setProperty(kRoot, QStringLiteral("Fullscreen"), false)
                                        << QStringLiteral("setFullscreen(false)");
        // A rate of zero counts as a request to pause. Contrast "Rate 2" in
        // badCallsChangeNothing_data(), which is answered normally but has no effect.
        QTest::newRow("Rate 0 pauses") << setProperty(kPlayer, QStringLiteral("Rate"), 0.0) << QStringLiteral("pause");
    }

    void raiseQuitAndFullscreenReachTheHost()
    {
        QFETCH(QDBusMessage, message);
        QFETCH(QString, hostCall);
        RecordingMediaHost host;
        MprisService service(host, nullptr);
        // A setter that worked but sent back an error would fail here, since a desktop would take
        // the request for refused.
        const QDBusMessage reply = call(message);
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        QCOMPARE(host.calls, QStringList{hostCall});
    }

    void propertiesChangedFollowsTheChannelTheStatusAndTheFullscreenView()
    {
        RecordingMediaHost host;
        MprisService service(host, nullptr);
        PropertiesChangedLog log;
        // Made after the service so that the name already has an owner. From here on each
        // announcement lands in the log.
        QVERIFY(m_client->connect(kBusName, kPath, kProperties, QStringLiteral("PropertiesChanged"), &log,
                                  SLOT(record(QString, QVariantMap, QStringList))));

        // Only the channel differs from the host's first state, which is Playing and not
        // fullscreen, so only Metadata may be sent.
        host.setState(QStringLiteral("514"), QStringLiteral("514.测试台"), PlaybackStatus::Playing, false);
        QTRY_COMPARE(log.received.size(), 1);
        QCOMPARE(log.received[0].first, kPlayer);
        // The keys are checked as a list: naming an unchanged property, such as PlaybackStatus,
        // would already be wrong.
        QCOMPARE(log.received[0].second.keys(), QStringList{QStringLiteral("Metadata")});
        const auto metadata = qdbus_cast<QVariantMap>(log.received[0].second.value(QStringLiteral("Metadata")));
        QCOMPARE(metadata.value(QStringLiteral("xesam:title")).toString(), QStringLiteral("514.测试台"));
        QCOMPARE(metadata.value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>().path(),
                 QStringLiteral("/org/tivora/channel/514"));

        // The same channel with another status. Metadata must not be sent again, which the
        // comparison with a map of one entry checks.
        host.setState(QStringLiteral("514"), QStringLiteral("514.测试台"), PlaybackStatus::Paused, false);
        QTRY_COMPARE(log.received.size(), 2);
        QCOMPARE(log.received[1].first, kPlayer);
        QCOMPARE(log.received[1].second, (QVariantMap{{QStringLiteral("PlaybackStatus"), QStringLiteral("Paused")}}));

        host.setState(QStringLiteral("514"), QStringLiteral("514.测试台"), PlaybackStatus::Paused, true);
        QTRY_COMPARE(log.received.size(), 3);
        // Fullscreen is a property of the root interface, so its signal carries another interface
        // name than the two before it.
        QCOMPARE(log.received[2].first, kRoot);
        QCOMPARE(log.received[2].second, (QVariantMap{{QStringLiteral("Fullscreen"), true}}));

        // A change that changes nothing the desktop shows is not announced.
        Q_EMIT host.changed();
        // An absent signal cannot be awaited, so the test gives one time to arrive and then counts
        // again.
        QTest::qWait(300);
        QCOMPARE(log.received.size(), 3);
        // The log is a local object, so the subscription is ended before it goes.
        QVERIFY(m_client->disconnect(kBusName, kPath, kProperties, QStringLiteral("PropertiesChanged"), &log,
                                     SLOT(record(QString, QVariantMap, QStringList))));
    }

    void badCallsChangeNothing_data()
    {
        QTest::addColumn<QDBusMessage>("message");
        // True when the caller must get a D-Bus error, false when the call is answered normally
        // and then ignored. Either way the host hears nothing.
        QTest::addColumn<bool>("refused");
        // Takes any arguments, also of the wrong type or number, which a typed proxy would not let
        // through.
        const auto player = [](const char* method, const QVariantList& arguments) {
            QDBusMessage message =
                QDBusMessage::createMethodCall(kBusName, kPath, kPlayer, QString::fromLatin1(method));
            message.setArguments(arguments);
            return message;
        };
        // A well-formed call, yet refused: which page is shown is not for the bus to decide. The
        // next row does the same with a local file.
        QTest::newRow("OpenUri") << player("OpenUri", {QStringLiteral("http://127.0.0.1:9/elsewhere.html")}) << true;
        QTest::newRow("OpenUri of a file") << player("OpenUri", {QStringLiteral("file:///etc/passwd")}) << true;
        // MPRIS counts in microseconds, so this asks for ten seconds forward. The explicit
        // qlonglong gives the declared type x; a plain int would be refused for its type and so
        // test something else.
        QTest::newRow("Seek") << player("Seek", {qlonglong(10'000'000)}) << false;
        // The path names the channel the host is on, so the call is ignored for being a change of
        // position and not for naming a wrong track.
        QTest::newRow("SetPosition")
            << player("SetPosition",
                      {QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/tivora/channel/513"))), qlonglong(0)})
            << false;
        // From here to "OpenUri without one" the method exists but the arguments do not fit its
        // signature: a wrong type, one too many, two too many, one too few.
        QTest::newRow("Seek with a text") << player("Seek", {QStringLiteral("10")}) << true;
        QTest::newRow("Next with an argument") << player("Next", {QStringLiteral("http://127.0.0.1:9/")}) << true;
        QTest::newRow("PlayPause with two") << player("PlayPause", {1, 2}) << true;
        QTest::newRow("OpenUri without one") << player("OpenUri", {}) << true;
        QTest::newRow("a method there is not") << player("Navigate", {QStringLiteral("http://127.0.0.1:9/")}) << true;
        // The property can be written, but only with a boolean; the text "true" is not converted.
        QTest::newRow("Fullscreen as a text")
            << setProperty(kRoot, QStringLiteral("Fullscreen"), QStringLiteral("true")) << true;
        // PlaybackStatus, Metadata and CanSeek can only be read, so setting them is an error even
        // with a value of the right type, as in the CanSeek row.
        QTest::newRow("PlaybackStatus") << setProperty(kPlayer, QStringLiteral("PlaybackStatus"),
                                                       QStringLiteral("Paused"))
                                        << true;
        QTest::newRow("Metadata") << setProperty(kPlayer, QStringLiteral("Metadata"), QStringLiteral("x")) << true;
        QTest::newRow("CanSeek") << setProperty(kPlayer, QStringLiteral("CanSeek"), true) << true;
        QTest::newRow("a property there is not")
            << setProperty(kPlayer, QStringLiteral("Url"), QStringLiteral("x")) << true;
        // Rate and Volume accept being set, so the caller gets no error, but the service carries
        // out neither. 2.0 also lies above the MaximumRate of 1.0.
        QTest::newRow("Rate 2") << setProperty(kPlayer, QStringLiteral("Rate"), 2.0) << false;
        QTest::newRow("Volume") << setProperty(kPlayer, QStringLiteral("Volume"), 0.0) << false;
        // The object exists at this path, but it does not offer the optional TrackList interface.
        QDBusMessage wrongInterface = QDBusMessage::createMethodCall(
            kBusName, kPath, QStringLiteral("org.mpris.MediaPlayer2.TrackList"), QStringLiteral("GoTo"));
        wrongInterface << QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/tivora/channel/1")));
        QTest::newRow("a track list there is not") << wrongInterface << true;
    }

    void badCallsChangeNothing()
    {
        QFETCH(QDBusMessage, message);
        QFETCH(bool, refused);
        RecordingMediaHost host;
        MprisService service(host, nullptr);
        const QDBusMessage reply = call(message);
        // call() gives an invalid message when no answer comes, which is neither of the two types,
        // so silence fails in both cases.
        QCOMPARE(reply.type(), refused ? QDBusMessage::ErrorMessage : QDBusMessage::ReplyMessage);
        QCOMPARE(host.calls, QStringList());
        // The service answers on as before.
        QCOMPARE(getAll(kPlayer).value(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Playing"));
    }

    void playerctlsOpenAndPositionChangeNothing()
    {
        RecordingMediaHost host;
        MprisService service(host, nullptr);
        // The service refuses this one, so playerctl may exit with an error; the flag keeps that
        // from being logged as a warning.
        playerctl({QStringLiteral("open"), QStringLiteral("http://127.0.0.1:9/elsewhere.html")}, true);
        playerctl({QStringLiteral("position"), QStringLiteral("30")}, true);
        // With a sign the position is relative, without one it is absolute; both forms are tried
        // because they reach the player by different methods.
        playerctl({QStringLiteral("position"), QStringLiteral("10+")}, true);
        playerctl({QStringLiteral("volume"), QStringLiteral("0.2")}, true);
        QCOMPARE(host.calls, QStringList());
        QCOMPARE(playerctl({QStringLiteral("status")}), QStringLiteral("Playing"));
    }

    void aSecondProgramTakesAnInstanceName_andBothAreListed()
    {
        RecordingMediaHost first;
        MprisService firstService(first, nullptr);
        // A second connection of this process counts as another client of the bus, so it can stand
        // in for a second running program.
        QDBusConnection secondConnection = QDBusConnection::connectToBus(m_bus.address(), QStringLiteral("second"));
        RecordingMediaHost second;
        {
            MprisService secondService(second, secondConnection, nullptr);
            // The suffix holds the process id: with the id 1234 the name ends in
            // tivora.instance1234.
            const QString instance = QStringLiteral("tivora.instance%1").arg(QCoreApplication::applicationPid());
            QCOMPARE(secondService.busName(), QStringLiteral("org.mpris.MediaPlayer2.") + instance);
            // The two names may be listed in either order, so they are sorted before the
            // comparison.
            QStringList listed = playerctl({QStringLiteral("--list-all")}).split(u'\n');
            listed.sort();
            QCOMPARE(listed, (QStringList{QStringLiteral("tivora"), instance}));
            // Addressed by its full instance name, so only the second host may be called and the
            // first stays untouched.
            playerctl({QStringLiteral("--player=") + instance, QStringLiteral("next")});
            QCOMPARE(second.calls, QStringList{QStringLiteral("nextChannel")});
            QCOMPARE(first.calls, QStringList());
        }
        // Gone with its program's service.
        QCOMPARE(playerctl({QStringLiteral("--list-all")}), QStringLiteral("tivora"));
        QDBusConnection::disconnectFromBus(QStringLiteral("second"));
    }

    void withoutABus_theServiceStaysOffSilently()
    {
        // The pattern matches any text, so a single warning logged from here on fails the test:
        // this is what checks "silently".
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        // Connecting to a missing socket gives a connection object that is simply not connected,
        // which is then handed to the service.
        QDBusConnection none =
            QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("none"));
        QVERIFY(!none.isConnected());
        RecordingMediaHost host;
        MprisService service(host, none, nullptr);
        // An empty bus name is how the service shows that it is off.
        QCOMPARE(service.busName(), QString());
        // Changes track, status and fullscreen at once, so each kind of announcement would be due;
        // without a bus the service has to pass over them quietly.
        host.setState(QStringLiteral("514"), QStringLiteral("514"), PlaybackStatus::Paused, true);
        QCOMPARE(host.calls, QStringList());
        QDBusConnection::disconnectFromBus(QStringLiteral("none"));
    }

    // A page flipping its video's state makes the host report many changes at once: the desktop
    // hears the last state once, and nothing of a change that went back before it was told.
    void changesWithinOneTurn_areAnnouncedOnce_andAChangeBackNotAtAll()
    {
        RecordingMediaHost host;
        MprisService service(host, nullptr);
        PropertiesChangedLog log;
        QVERIFY(m_client->connect(kBusName, kPath, kProperties, QStringLiteral("PropertiesChanged"), &log,
                                  SLOT(record(QString, QVariantMap, QStringList))));
        // Nothing in the loop lets events run, so all forty changes fall into one turn. The last,
        // with i = 39, sets Playing, the state the service began with; the Paused after the loop
        // is the only real difference.
        for (int i = 0; i < 40; ++i)
            host.setState(host.code, host.title, i % 2 == 0 ? PlaybackStatus::Paused : PlaybackStatus::Playing, false);
        host.setState(host.code, host.title, PlaybackStatus::Paused, false);
        QTRY_COMPARE(log.received.size(), 1);
        QCOMPARE(log.received[0].first, kPlayer);
        QCOMPARE(log.received[0].second, (QVariantMap{{QStringLiteral("PlaybackStatus"), QStringLiteral("Paused")}}));

        // Playing and back to Paused, then the TV view: only the TV view is news. The service's
        // signals arrive in the order sent, so anything said of the flip would come first.
        host.setState(host.code, host.title, PlaybackStatus::Playing, false);
        host.setState(host.code, host.title, PlaybackStatus::Paused, false);
        host.setState(host.code, host.title, PlaybackStatus::Paused, true);
        // Waits for two or more, not exactly two: a surplus signal should fail at once in the
        // comparisons below and not run into the timeout.
        QTRY_VERIFY(log.received.size() >= 2);
        QCOMPARE(log.received[1].first, kRoot);
        QCOMPARE(log.received[1].second, (QVariantMap{{QStringLiteral("Fullscreen"), true}}));
        QCOMPARE(log.received.size(), 2);
        QVERIFY(m_client->disconnect(kBusName, kPath, kProperties, QStringLiteral("PropertiesChanged"), &log,
                                     SLOT(record(QString, QVariantMap, QStringList))));
    }

    // Where no session bus runs, libdbus would launch one for the program (dbus-launch, under X).
    // A copy of this test with neither an address nor a user bus, but a display, makes the
    // service under strace: nothing is started, the service stays off.
    void withoutASessionBus_noneIsLaunched()
    {
        // This function plays two parts. In the copy it only makes the service and checks that it
        // is off; the code after this block runs in the parent, which starts that copy.
        if (qEnvironmentVariableIsSet(kWithoutSessionBus)) {
            RecordingMediaHost host;
            MprisService service(host, nullptr);
            QCOMPARE(service.busName(), QString());
            return;
        }
        const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
        if (strace.isEmpty())
            QFAIL("strace is not installed (TEST_PACKAGES in scripts/common.sh)");
        // An empty directory as XDG_RUNTIME_DIR holds no user bus socket, and as HOME no record of
        // a bus started earlier, so the copy finds no bus by either way.
        QTemporaryDir runtime;
        QVERIFY(runtime.isValid());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        environment.insert(QStringLiteral("HOME"), runtime.path());
        int display = 4000;  // one no X server has: a launched bus would fail, not linger
        while (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(display)))
            ++display;
        // Launching a bus is tied to an X display. With no DISPLAY at all it would not be tried,
        // and the test would pass without showing anything.
        environment.insert(QStringLiteral("DISPLAY"), QStringLiteral(":%1").arg(display));
        // Only the variable's presence is tested, so its value does not matter.
        environment.insert(QString::fromLatin1(kWithoutSessionBus), QStringLiteral("1"));
        const QString trace = runtime.filePath(QStringLiteral("exec.log"));
        QProcess copy;
        copy.setProcessEnvironment(environment);
        copy.setProcessChannelMode(QProcess::MergedChannels);
        // strace follows child processes (-f) and records each program start (execve). The
        // function's name as argument makes the copy run this one test, though Qt Test still calls
        // initTestCase() first.
        copy.start(strace,
                   {QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-e"), QStringLiteral("trace=execve"),
                    QStringLiteral("-o"), trace, QCoreApplication::applicationFilePath(),
                    QStringLiteral("withoutASessionBus_noneIsLaunched")});
        // Blocking is fine here, unlike in playerctl(): the copy asks nothing of this process.
        QVERIFY(copy.waitForFinished(60'000));
        const QByteArray output = copy.readAll();
        // The exit code means something only after a normal exit, so both are checked. The copy's
        // merged output becomes the message.
        QVERIFY2(copy.exitStatus() == QProcess::NormalExit && copy.exitCode() == 0, output.constData());
        QFile log(trace);
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QList<QByteArray> runs = log.readAll().split('\n');
        // Splitting leaves an empty piece after the last line break: an empty log gives 1 piece, a
        // single recorded start gives 2. Without this check an empty trace would pass the loop
        // below.
        QVERIFY2(runs.size() > 1, "strace recorded nothing");
        for (const QByteArray& run : runs)
            QVERIFY2(!run.contains("dbus-launch") && !run.contains("dbus-daemon"), run.constData());
    }

private:
    // What playerctl printed for a channel's object path (quoted, as GLib prints one).
    static QString unquoted(const QString& text) { return QString(text).remove(u'\''); }

    // playerctl runs while this process goes on answering the bus; returns what it printed.
    QString playerctl(const QStringList& arguments, bool mayFail = false)
    {
        QProcess process;
        process.start(QStringLiteral("playerctl"), arguments);
        // Only the start is awaited by blocking. After that qWaitFor() runs the event loop,
        // because the service that playerctl asks lives in this very thread; with
        // waitForFinished() it could not answer and both would wait for each other.
        if (!process.waitForStarted() ||
            !QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 15'000)) {
            // The process is ended and collected before its QProcess is destroyed. qFail() records
            // the failure but does not return from the calling test, so an empty text goes back to
            // it.
            process.kill();
            process.waitForFinished();
            QTest::qFail("playerctl did not finish", __FILE__, __LINE__);
            return {};
        }
        // An exit code other than zero is only logged, to explain the comparison that then fails
        // in the caller.
        if (!mayFail && process.exitCode() != 0)
            qWarning("playerctl %s: %s", qPrintable(arguments.join(u' ')), process.readAllStandardError().constData());
        // The line break at the end of the output is cut off, so callers can compare exact texts.
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }

    // Asked from a connection of its own and answered while the event loop runs.
    QDBusMessage call(const QDBusMessage& message)
    {
        // The reply is due within 10 seconds and the loop waits up to 15, so a service that stays
        // silent gives D-Bus's own timeout error before the wait runs out.
        const QDBusPendingCall pending = m_client->asyncCall(message, 10'000);
        if (!QTest::qWaitFor([&] { return pending.isFinished(); }, 15'000))
            return {};
        return pending.reply();
    }

    QVariantMap getAll(const QString& interface)
    {
        QDBusMessage message = QDBusMessage::createMethodCall(kBusName, kPath, kProperties, QStringLiteral("GetAll"));
        message << interface;
        const QDBusMessage reply = call(message);
        // A refused or unanswered call becomes an empty map. Callers have to notice that through
        // the values they expect.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        return qdbus_cast<QVariantMap>(reply.arguments().constFirst());
    }

    // Only builds the message; call() sends it. Within this class it hides QObject::setProperty().
    static QDBusMessage setProperty(const QString& interface, const QString& name, const QVariant& value)
    {
        QDBusMessage message = QDBusMessage::createMethodCall(kBusName, kPath, kProperties, QStringLiteral("Set"));
        // Set expects its third argument wrapped as a variant. Passed bare, the boolean true would
        // travel as type b, and the call would not fit the signature ssv.
        message << interface << name << QVariant::fromValue(QDBusVariant(value));
        return message;
    }

    // Declared before the client, so it is destroyed after it.
    PrivateBus m_bus;
    std::unique_ptr<QDBusConnection> m_client;
};

// Runs on a QCoreApplication: the service needs an event loop but no display, and so neither does
// the copy that is started with a false one.
QTEST_GUILESS_MAIN(MprisServiceTest)
#include "tst_mpris_service.moc"
