// SPDX-License-Identifier: MIT
// What the portal's channel pages need from the web engine: media that starts as the page loads,
// with sound, and H.264/AAC decoded both as a progressive MP4 and through Media Source Extensions.
#include "support/local_http_server.h"
#include "support/test_main.h"
#include "support/test_media.h"
#include "support/web_view_helpers.h"
#include "web/web_pane.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <memory>
#include <optional>

using tivora::test::evaluate;
using tivora::test::newPane;
using tivora::web::WebPane;

namespace {

// Milliseconds. It bounds each script evaluation in mediaState() as well as each polling loop
// built on it.
constexpr int kTimeout = 30000;

// H.264 main profile and AAC-LC, as the portal's streams carry them.
constexpr auto kMp4Codecs = "video/mp4; codecs=\"avc1.4D401E, mp4a.40.2\"";

// Shown when the engine itself denies support, so that a build without the codecs is told apart
// from a stream that fails to decode.
constexpr auto kNoCodecs =
    "This Qt WebEngine cannot decode H.264/AAC: it was built without the proprietary codecs "
    "(configure option -webengine-proprietary-codecs, which Qt's own binary packages leave off), "
    "so the portal's streams will not play";

struct Clip {
    const char* file;
    const char* contentType;
    QStringList ffmpegOutput;  // codec and container arguments
};

// Two seconds of a moving test card with a tone: small, so that making them takes a moment.
const QStringList kSources = {QStringLiteral("-f"),       QStringLiteral("lavfi"),
                              QStringLiteral("-i"),       QStringLiteral("testsrc2=size=320x240:rate=25"),
                              QStringLiteral("-f"),       QStringLiteral("lavfi"),
                              QStringLiteral("-i"),       QStringLiteral("sine=frequency=440:sample_rate=48000"),
                              QStringLiteral("-t"),       QStringLiteral("2"),
                              QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")};

// Lets the ffmpeg options below be written as plain literals. Latin-1 is enough, as they are all
// ASCII.
QStringList args(std::initializer_list<const char*> items)
{
    QStringList list;
    for (const char* item : items)
        list.append(QString::fromLatin1(item));
    return list;
}

// The media element's state as the page sees it.
QJsonObject mediaState(QWebEngineView& view)
{
    // Until the page's script has run there is no window.mediaState and the answer is "{}"; an
    // evaluation without a result also becomes an empty object. Callers then read missing keys,
    // which match no expected value, so their QTRY loops simply ask again.
    const auto json =
        evaluate(view, QStringLiteral("JSON.stringify(window.mediaState ? window.mediaState() : {})"), kTimeout);
    return json ? QJsonDocument::fromJson(json->toString().toUtf8()).object() : QJsonObject{};
}

// A page that starts its media itself, as a channel page does: no controls, no gesture.
QByteArray mediaPage(const QByteArray& element, const QByteArray& source, const QByteArray& startScript)
{
    // The element name makes both the opening and the closing tag. window.outcome goes from
    // 'pending' to 'playing', or to the name of the error play() was rejected with.
    // requestVideoFrameCallback fires once per request, so count asks again each time; an audio
    // element has no such method and its frames stay 0. The codec string holds double quotes,
    // escaped for the script's literals. startScript comes last because it uses media, source and
    // start(), and source must hold no apostrophe, since it is pasted between two.
    return "<!doctype html><html><head><meta charset=\"utf-8\"></head><body style=\"margin:0\">"
           "<" +
           element + " id=\"media\" playsinline style=\"width:320px;height:240px\"></" + element +
           ">"
           "<script src=\"/hls.min.js\"></script><script>"
           "const media = document.getElementById('media');"
           "window.outcome = 'pending'; window.presented = 0;"
           "if (media.requestVideoFrameCallback) {"
           "  const count = () => { ++window.presented; media.requestVideoFrameCallback(count); };"
           "  media.requestVideoFrameCallback(count); }"
           "window.mediaState = () => ({ outcome: window.outcome, t: media.currentTime, muted: media.muted,"
           "  paused: media.paused, frames: window.presented, width: media.videoWidth || 0,"
           "  audio: media.webkitAudioDecodedByteCount,"
           "  canPlay: media.canPlayType('" +
           QByteArray(kMp4Codecs).replace('"', "\\\"") +
           "'),"
           "  mse: !!window.MediaSource && MediaSource.isTypeSupported('" +
           QByteArray(kMp4Codecs).replace('"', "\\\"") +
           "') });"
           "function start() { media.play().then(() => { window.outcome = 'playing'; },"
           "  (e) => { window.outcome = e.name; }); }"
           "const source = '" +
           source + "';" + startScript + "</script></body></html>";
}

// Runs inside mediaPage()'s script and relies on its names. play() may be called before anything
// is loaded: its promise stays open until playback begins or is refused.
const QByteArray kDirectSource = "media.src = source; start();";
// Playback starts only once the manifest is parsed. Errors that are not fatal are left to hls.js,
// which retries by itself; a fatal one replaces the outcome, so a failed comparison shows its
// name.
const QByteArray kHlsSource =
    "const hls = new Hls(); hls.on(Hls.Events.MANIFEST_PARSED, start);"
    "hls.on(Hls.Events.ERROR, (e, d) => { if (d.fatal) window.outcome = d.details; });"
    "hls.loadSource(source); hls.attachMedia(media);";

}  // namespace

// The clips are made and the pages registered once, in initTestCase(); each test then opens a view
// of its own on one page and polls mediaState(). No test changes the server's resources, so the
// order of the tests does not matter.
class MediaPlaybackTest final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void pageStartingItsOwnMedia_playsWithSoundWithoutAGesture_data();
    void pageStartingItsOwnMedia_playsWithSoundWithoutAGesture();
    void pageStartingItsOwnMedia_isRefusedByABrowsersDefaults();

    void engine_decodesH264AndAac_data();
    void engine_decodesH264AndAac();

private:
    void makeClip(const char* file, const QStringList& output);
    void serve(const QByteArray& target, const QString& file, const QByteArray& contentType);

    QTemporaryDir m_media;
    LocalHttpServer m_server;
};

void MediaPlaybackTest::makeClip(const char* file, const QStringList& output)
{
    // ffmpeg applies options to the output named after them, so the file name must stay last. Both
    // generated sources are endless; the "-t 2" in kSources follows the inputs and so cuts the
    // output. A failure here marks initTestCase() as failed, and Qt Test then runs no test
    // function.
    const QString error = makeTestMedia(m_media.path(), kSources + output + QStringList{QString::fromLatin1(file)});
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void MediaPlaybackTest::serve(const QByteArray& target, const QString& file, const QByteArray& contentType)
{
    QFile f(file);
    QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(file));
    // The whole file is read into memory here, so requests are answered without going back to the
    // disk.
    m_server.setResource(target, f.readAll(), contentType);
}

void MediaPlaybackTest::initTestCase()
{
    QVERIFY(m_media.isValid());
    // VP8/Opus, which every build of the engine decodes, for the start-up policy alone.
    makeClip("clip.webm", args({"-c:v", "libvpx", "-b:v", "300k", "-c:a", "libopus"}));
    // The faststart flag moves the MP4 index ahead of the media data, so playback can begin before
    // the end of the file has arrived. Main profile needs the 4:2:0 pixels that kSources asks for.
    makeClip("clip.mp4", args({"-c:v", "libx264", "-profile:v", "main", "-preset", "veryfast", "-c:a", "aac",
                               "-movflags", "+faststart"}));
    // A segment can only begin at a key frame: at 25 frames a second, "-g 25" gives one each
    // second, which lets "-hls_time 1" cut there. The playlist names its segments relative to
    // itself, so they are served beside it at the root.
    makeClip("clip.m3u8",
             args({"-c:v", "libx264", "-profile:v", "main", "-preset", "veryfast", "-g", "25", "-c:a", "aac", "-f",
                   "hls", "-hls_time", "1", "-hls_playlist_type", "vod", "-hls_segment_filename", "seg%d.ts"}));
    serve("/clip.webm", m_media.filePath(QStringLiteral("clip.webm")), "video/webm");
    serve("/clip.mp4", m_media.filePath(QStringLiteral("clip.mp4")), "video/mp4");
    serve("/clip.m3u8", m_media.filePath(QStringLiteral("clip.m3u8")), "application/vnd.apple.mpegurl");
    // The directory is listed rather than a number of segments assumed, so another clip length or
    // segment time needs no change here.
    const QStringList segments = QDir(m_media.path()).entryList({QStringLiteral("seg*.ts")});
    QVERIFY(!segments.isEmpty());
    for (const QString& segment : segments)
        serve("/" + segment.toLatin1(), m_media.filePath(segment), "video/mp2t");

    const QString hlsJs = QStringLiteral(TIVORA_HLS_JS);
    // Checked ahead of serve(), whose own message would give the path but not the way to install
    // the script.
    QVERIFY2(QFile::exists(hlsJs), qPrintable(QStringLiteral("hls.js is not installed at %1: run `npm ci` in demo/ "
                                                             "(./test.sh and ./run.sh do)")
                                                  .arg(hlsJs)));
    serve("/hls.min.js", hlsJs, "text/javascript");

    m_server.setPage("/video.htm", mediaPage("video", "/clip.webm", kDirectSource));
    // The same WebM serves the audio element, which plays its sound track and shows no picture.
    m_server.setPage("/audio.htm", mediaPage("audio", "/clip.webm", kDirectSource));
    m_server.setPage("/mp4.htm", mediaPage("video", "/clip.mp4", kDirectSource));
    m_server.setPage("/hls.htm", mediaPage("video", "/clip.m3u8", kHlsSource));
}

void MediaPlaybackTest::pageStartingItsOwnMedia_playsWithSoundWithoutAGesture_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::newRow("video") << QByteArray("/video.htm");
    QTest::newRow("audio") << QByteArray("/audio.htm");
}

void MediaPlaybackTest::pageStartingItsOwnMedia_playsWithSoundWithoutAGesture()
{
    QFETCH(QByteArray, page);
    // The view is owned here because a failing QTRY or QCOMPARE returns from the function at once.
    const std::unique_ptr<QWebEngineView> view(newPane());
    QWebEngineView& pane = *view;
    pane.resize(400, 300);
    pane.show();
    WebPane::of(pane).navigate(m_server.baseUrl() + QString::fromLatin1(page));

    QTRY_COMPARE_WITH_TIMEOUT(mediaState(pane).value(QStringLiteral("outcome")).toString(), QStringLiteral("playing"),
                              kTimeout);
    // A moving clock shows that playback really runs, beyond play() having been granted. The clip
    // lasts two seconds and an element that has ended reports itself paused, so the threshold has
    // to stay well below 2 for the check of "paused" further down.
    QTRY_VERIFY_WITH_TIMEOUT(mediaState(pane).value(QStringLiteral("t")).toDouble() > 0.5, kTimeout);
    const QJsonObject state = mediaState(pane);
    // The default of true makes a missing key fail: without it, an empty state would pass as
    // unmuted and not paused.
    QCOMPARE(state.value(QStringLiteral("muted")).toBool(true), false);
    QCOMPARE(state.value(QStringLiteral("paused")).toBool(true), false);
}

// The fixture shows the fault it guards against: the same page in a view with the engine's
// defaults is refused.
void MediaPlaybackTest::pageStartingItsOwnMedia_isRefusedByABrowsersDefaults()
{
    // Declared before the view so that it is destroyed after it. If a check fails early, the page
    // goes as the view's child, still ahead of its profile.
    QWebEngineProfile profile;
    QWebEngineView view;
    auto* page = new QWebEnginePage(&profile, &view);
    view.setPage(page);
    view.resize(400, 300);
    view.show();
    view.load(QUrl(m_server.baseUrl() + QStringLiteral("/video.htm")));

    // NotAllowedError is the DOM's name for play() being refused for want of a user gesture;
    // start() copies it into the outcome.
    QTRY_COMPARE_WITH_TIMEOUT(mediaState(view).value(QStringLiteral("outcome")).toString(),
                              QStringLiteral("NotAllowedError"), kTimeout);
    view.setPage(nullptr);
    delete page;  // before its profile
}

void MediaPlaybackTest::engine_decodesH264AndAac_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QString>("support");  // what the engine says of the codecs before trying
    QTest::newRow("progressive MP4") << QByteArray("/mp4.htm") << QStringLiteral("canPlay");
    QTest::newRow("HLS through Media Source Extensions (hls.js)") << QByteArray("/hls.htm") << QStringLiteral("mse");
}

void MediaPlaybackTest::engine_decodesH264AndAac()
{
    QFETCH(QByteArray, page);
    QFETCH(QString, support);
    const std::unique_ptr<QWebEngineView> view(newPane());
    QWebEngineView& pane = *view;
    pane.resize(400, 300);
    pane.show();
    WebPane::of(pane).navigate(m_server.baseUrl() + QString::fromLatin1(page));

    // Waits for the key itself, since a missing one would read as undefined and slip past the
    // comparison that follows.
    QTRY_VERIFY_WITH_TIMEOUT(mediaState(pane).contains(support), kTimeout);
    const QJsonValue said = mediaState(pane).value(support);
    // The two questions say no in different types: isTypeSupported() gives false, canPlayType() an
    // empty text. "maybe" or "probably" goes on to the real decoding below.
    if (said == QJsonValue(false) || said == QJsonValue(QString()))
        QFAIL(kNoCodecs);

    // The engine's word on a codec is only a claim. A presented frame proves that the video was
    // fetched, decoded and drawn.
    QTRY_VERIFY2_WITH_TIMEOUT(
        mediaState(pane).value(QStringLiteral("frames")).toInt() > 0,
        qPrintable(QStringLiteral("no decoded frame was presented: %1")
                       .arg(QString::fromUtf8(QJsonDocument(mediaState(pane)).toJson(QJsonDocument::Compact)))),
        kTimeout);
    // Sound is checked by itself because pictures alone would also appear if only the H.264 half
    // worked.
    QTRY_VERIFY_WITH_TIMEOUT(mediaState(pane).value(QStringLiteral("audio")).toDouble() > 0, kTimeout);
    const QJsonObject state = mediaState(pane);
    // videoWidth is the width of the decoded picture, 320 from the test source's 320x240, not that
    // of the element's style.
    QCOMPARE(state.value(QStringLiteral("width")).toInt(), 320);
    QCOMPARE(state.value(QStringLiteral("outcome")).toString(), QStringLiteral("playing"));
}

TIVORA_TEST_MAIN(MediaPlaybackTest)
#include "tst_media_playback.moc"
