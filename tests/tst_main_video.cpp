// SPDX-License-Identifier: MIT
// The pane's main video: the largest one that plays, in whatever frame, followed, commanded and
// made to fill the view across frames of other sites.
#include "support/local_http_server.h"
#include "support/test_main.h"
#include "support/test_media.h"
#include "support/web_view_helpers.h"
#include "web/web_pane.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineView>

#include <memory>
#include <optional>

using tivora::test::evaluate;
using tivora::test::evaluateText;
using tivora::test::shownPane;
using tivora::web::MainVideoCommand;
using tivora::web::MainVideoState;
using tivora::web::WebPane;

namespace {

constexpr int kTimeout = 20000;

// A frame's page that plays a looping clip at the given size (from `startsAfterMs` on) and tells the top page, several
// times a second, what its video does and where it stands in the frame.
QByteArray framePage(const QByteArray& who, const QByteArray& videoStyle, const QByteArray& startsAfterMs = "0")
{
    return "<!doctype html><html><head><meta charset=\"utf-8\"><style>body{margin:0}</style></head><body>"
           "<video id=v src=\"/clip.mp4\" loop muted playsinline style=\"display:block;" +
           videoStyle + "\"></video><script>const v = document.getElementById('v'); setTimeout(() => v.play(), " +
           startsAfterMs +
           ");"
           "setInterval(() => { const r = v.getBoundingClientRect(); parent.postMessage({who: '" +
           who +
           "', paused: v.paused, time: v.currentTime,"
           " rect: [r.left, r.top, r.width, r.height].map(Math.round).join(','),"
           " view: [innerWidth, innerHeight].join(',')}, '*'); }, 100);</script></body></html>";
}

// A small video in a frame of the page's own site beside a larger one in a frame of another site.
QByteArray topPage(const QString& otherSite, const QString& big = QStringLiteral("big.htm"))
{
    return QStringLiteral(
               "<!doctype html><html><head><meta charset=\"utf-8\"><title>top</title>"
               "<style>body{margin:0} iframe{border:0;display:block;margin:8px}</style></head><body>"
               "<iframe id=small src=\"/small.htm\" style=\"width:200px;height:150px\"></iframe>"
               "<iframe id=big src=\"%1/%2\" style=\"width:480px;height:270px\"></iframe>"
               "<script>window.reports = {};"
               "addEventListener('message', e => { if (e.data && e.data.who) reports[e.data.who] = e.data; });"
               "</script></body></html>")
        .arg(otherSite, big)
        .toUtf8();
}

QString rectOf(const QString& id)
{
    return QStringLiteral(
               "(function(){const r=document.getElementById('%1').getBoundingClientRect();"
               "return [r.left, r.top, r.width, r.height].map(Math.round).join(',');})()")
        .arg(id);
}

}  // namespace

class MainVideoTest final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void aPageWithoutMedia_hasNoMainVideo();
    void theLargestPlayingVideo_isFollowedAndCommanded_inAFrameOfAnotherSite();
    void fillingTheView_coversItWithTheMainVideo_inThisAndLaterDocuments();
    void fillingTheView_movesToALargerVideoThatStartsLater();

private:
    std::unique_ptr<QWebEngineView> loadedPane(const QString& path);

    QTemporaryDir m_media;
    QByteArray m_clip;
    LocalHttpServer m_site;
    LocalHttpServer m_otherSite{nullptr, QHostAddress(QStringLiteral("127.0.0.2"))};
};

void MainVideoTest::initTestCase()
{
    const QString error =
        makeTestMedia(m_media.path(),
                      QString::fromLatin1("-f lavfi -i testsrc2=size=320x180:rate=25 -t 4 -c:v libx264 -profile:v main "
                                          "-pix_fmt yuv420p -movflags +faststart loop.mp4")
                          .split(u' '));
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QFile clip(m_media.filePath(QStringLiteral("loop.mp4")));
    QVERIFY(clip.open(QIODevice::ReadOnly));
    m_clip = clip.readAll();
    for (LocalHttpServer* server : {&m_site, &m_otherSite})
        server->setResource("/clip.mp4", m_clip, "video/mp4");
    m_site.setPage("/top.htm", topPage(m_otherSite.baseUrl()));
    m_site.setPage("/top.htm?next", topPage(m_otherSite.baseUrl()));
    m_site.setPage("/small.htm", framePage("small", "width:160px;height:90px"));
    m_otherSite.setPage("/big.htm", framePage("big", "width:100%;height:100%"));
    m_site.setPage("/late.htm", topPage(m_otherSite.baseUrl(), QStringLiteral("late.htm")));
    m_otherSite.setPage("/late.htm", framePage("big", "width:100%;height:100%", "3000"));
}

std::unique_ptr<QWebEngineView> MainVideoTest::loadedPane(const QString& path)
{
    std::unique_ptr<QWebEngineView> pane = shownPane();
    WebPane::of(*pane).navigate(m_site.baseUrl() + path);
    return pane;
}

namespace {

// Waits until the frame `who` last told the top page something for which `condition` holds (a
// script on its report `r`).
bool reportSays(QWebEngineView& view, const QString& who, const QString& condition)
{
    return QTest::qWaitFor(
        [&] {
            return evaluate(view,
                            QStringLiteral("(function(){const r = window.reports && reports['%1'];"
                                           "return !!r && (%2);})()")
                                .arg(who, condition),
                            kTimeout)
                .value_or(false)
                .toBool();
        },
        kTimeout);
}

}  // namespace

void MainVideoTest::aPageWithoutMedia_hasNoMainVideo()
{
    const auto pane = loadedPane(QStringLiteral("/top.htm"));
    WebPane& web = WebPane::of(*pane);
    QTRY_COMPARE_WITH_TIMEOUT(web.mainVideoState(), MainVideoState::Playing, kTimeout);
    QSignalSpy changes(&web, &WebPane::mainVideoStateChanged);

    web.navigate(m_site.baseUrl() + QStringLiteral("/plain.htm"));

    QTRY_COMPARE_WITH_TIMEOUT(web.mainVideoState(), MainVideoState::None, kTimeout);
    QVERIFY(!changes.isEmpty());
    QCOMPARE(changes.constLast().constFirst().value<MainVideoState>(), MainVideoState::None);
    // Commands then reach nothing, and nothing starts.
    web.controlMainVideo(MainVideoCommand::Play);
    QTest::qWait(1000);
    QCOMPARE(web.mainVideoState(), MainVideoState::None);
}

void MainVideoTest::theLargestPlayingVideo_isFollowedAndCommanded_inAFrameOfAnotherSite()
{
    const auto pane = loadedPane(QStringLiteral("/top.htm"));
    WebPane& web = WebPane::of(*pane);
    QSignalSpy changes(&web, &WebPane::mainVideoStateChanged);
    QVERIFY(reportSays(*pane, QStringLiteral("small"), QStringLiteral("!r.paused && r.time > 0.5")));
    QVERIFY(reportSays(*pane, QStringLiteral("big"), QStringLiteral("!r.paused && r.time > 0.5")));
    // The small one may be heard of first; the large one, once heard of, is the main one.
    QTRY_COMPARE_WITH_TIMEOUT(web.mainVideoArea(), 480 * 270, kTimeout);
    QCOMPARE(web.mainVideoState(), MainVideoState::Playing);

    struct Step {
        MainVideoCommand command;
        MainVideoState expected;
    };
    for (const Step step :
         {Step{MainVideoCommand::Pause, MainVideoState::Paused}, Step{MainVideoCommand::Play, MainVideoState::Playing},
          Step{MainVideoCommand::PlayPause, MainVideoState::Paused},
          Step{MainVideoCommand::PlayPause, MainVideoState::Playing},
          Step{MainVideoCommand::Stop, MainVideoState::Paused}}) {
        web.controlMainVideo(step.command);
        const QString paused =
            step.expected == MainVideoState::Paused ? QStringLiteral("true") : QStringLiteral("false");
        QVERIFY2(reportSays(*pane, QStringLiteral("big"), QStringLiteral("r.paused === ") + paused),
                 qPrintable(QString::number(int(step.command))));
        QTRY_COMPARE_WITH_TIMEOUT(web.mainVideoState(), step.expected, kTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(changes.constLast().constFirst().value<MainVideoState>(), step.expected, kTimeout);
    }
    // The small one played on all the while: it was never the main video.
    QVERIFY(reportSays(*pane, QStringLiteral("small"), QStringLiteral("!r.paused")));
    QCOMPARE(web.mainVideoState(), MainVideoState::Paused);
    QCOMPARE(web.mainVideoArea(), 480 * 270);

    // With the large one paused, the small one is the only one playing, yet the paused one stays
    // the main one: a play command starts it again.
    web.controlMainVideo(MainVideoCommand::Play);
    QVERIFY(reportSays(*pane, QStringLiteral("big"), QStringLiteral("!r.paused")));
    QTRY_COMPARE_WITH_TIMEOUT(web.mainVideoState(), MainVideoState::Playing, kTimeout);
}

void MainVideoTest::fillingTheView_coversItWithTheMainVideo_inThisAndLaterDocuments()
{
    const auto pane = loadedPane(QStringLiteral("/top.htm"));
    WebPane& web = WebPane::of(*pane);
    QTRY_COMPARE_WITH_TIMEOUT(web.mainVideoState(), MainVideoState::Playing, kTimeout);
    QVERIFY(reportSays(*pane, QStringLiteral("big"), QStringLiteral("r.rect === '0,0,480,270'")));
    const QString view = evaluateText(*pane, QStringLiteral("[0, 0, innerWidth, innerHeight].join(',')"), kTimeout);
    QCOMPARE(view, QStringLiteral("0,0,800,600"));
    const QString smallFrame = evaluateText(*pane, rectOf(QStringLiteral("small")), kTimeout);
    const QString bigFrame = evaluateText(*pane, rectOf(QStringLiteral("big")), kTimeout);

    web.setMainVideoFillsView(true);

    // The frame that holds it fills the view, and the video fills its frame.
    QTRY_COMPARE_WITH_TIMEOUT(evaluateText(*pane, rectOf(QStringLiteral("big")), kTimeout), view, kTimeout);
    QVERIFY(
        reportSays(*pane, QStringLiteral("big"), QStringLiteral("r.rect === '0,0,800,600' && r.view === '800,600'")));
    QCOMPARE(evaluateText(*pane, QStringLiteral("getComputedStyle(document.getElementById('big')).zIndex"), kTimeout),
             QStringLiteral("2147483647"));
    QCOMPARE(evaluateText(*pane, rectOf(QStringLiteral("small")), kTimeout), smallFrame);

    web.setMainVideoFillsView(false);
    QTRY_COMPARE_WITH_TIMEOUT(evaluateText(*pane, rectOf(QStringLiteral("big")), kTimeout), bigFrame, kTimeout);
    QVERIFY(reportSays(*pane, QStringLiteral("big"), QStringLiteral("r.rect === '0,0,480,270'")));
    QCOMPARE(evaluateText(*pane, QStringLiteral("document.getElementById('big').getAttribute('style')"), kTimeout),
             QStringLiteral("width:480px;height:270px"));

    // On again, it holds for the next document too, as soon as its main video plays.
    web.setMainVideoFillsView(true);
    QTRY_COMPARE_WITH_TIMEOUT(evaluateText(*pane, rectOf(QStringLiteral("big")), kTimeout), view, kTimeout);
    web.navigate(m_site.baseUrl() + QStringLiteral("/top.htm?next"));
    QTRY_COMPARE_WITH_TIMEOUT(pane->url().query(), QStringLiteral("next"), kTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(evaluateText(*pane, rectOf(QStringLiteral("big")), kTimeout), view, kTimeout);
    QVERIFY(reportSays(*pane, QStringLiteral("big"), QStringLiteral("r.rect === '0,0,800,600'")));
    web.setMainVideoFillsView(false);
}

// The small video fills the view first; the larger one that starts later takes its place, though
// the small one now covers more of the screen.
void MainVideoTest::fillingTheView_movesToALargerVideoThatStartsLater()
{
    const auto pane = loadedPane(QStringLiteral("/late.htm"));
    WebPane& web = WebPane::of(*pane);
    QTRY_COMPARE_WITH_TIMEOUT(web.mainVideoArea(), 160 * 90, kTimeout);
    const QString view = evaluateText(*pane, QStringLiteral("[0, 0, innerWidth, innerHeight].join(',')"));

    web.setMainVideoFillsView(true);
    QTRY_COMPARE_WITH_TIMEOUT(evaluateText(*pane, rectOf(QStringLiteral("small"))), view, kTimeout);
    QVERIFY(reportSays(*pane, QStringLiteral("big"), QStringLiteral("!r.paused && r.time > 0.5")));

    QTRY_COMPARE_WITH_TIMEOUT(web.mainVideoArea(), 480 * 270, kTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(evaluateText(*pane, rectOf(QStringLiteral("big"))), view, kTimeout);
    QVERIFY(reportSays(*pane, QStringLiteral("big"), QStringLiteral("r.rect === '0,0,800,600'")));
    QVERIFY(evaluateText(*pane, rectOf(QStringLiteral("small"))) != view);
}

TIVORA_TEST_MAIN(MainVideoTest)

#include "tst_main_video.moc"
