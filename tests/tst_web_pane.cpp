// SPDX-License-Identifier: MIT
#include "support/local_http_server.h"
#include "support/recording_launcher.h"
#include "support/test_main.h"
#include "support/test_media.h"
#include "support/web_view_helpers.h"
#include "toolkit/desktop.h"
#include "toolkit/properties.h"
#include "web/web_pane.h"

#include <QWebEngineView>

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <csignal>
#include <memory>
#include <optional>

#include <sys/types.h>

using tivora::test::centreOf;
using tivora::test::clickElement;
using tivora::test::evaluate;
using tivora::test::shownPane;
using tivora::web::WebPane;

namespace {

// Real web panes are driven against a local HTTP server and judged by what comes out of them: the
// requests the server logs, the addresses a recording launcher receives in the browser's place,
// and the links caught on their way to the desktop. A test sets up its pages and recorders first,
// then shows a pane, navigates it through WebPane and waits for a sign that the page is there
// before it acts. Where nothing is supposed to happen, it watches for a quiet period and then
// compares whole lists, so that a single stray entry fails it. The later tests follow the renderer
// by its process id, through kills and through the planned moves to a fresh one.
constexpr int kTimeout = 15000;
// How long "nothing happens" is watched for: long enough for a started process to have written.
constexpr int kQuietPeriod = 1500;

// A page not clicked yet gives 0, while an evaluation that fails gives -1, so a dead page cannot
// pass for one without clicks.
int clicksSeenByThePage(QWebEngineView& view)
{
    return evaluate(view, QStringLiteral("window.clicks || 0")).value_or(QVariant(-1)).toInt();
}

// Built from raw bytes without QUrl, which would rewrite some of the escapes under test.
QByteArray requestLine(const QByteArray& target) { return "GET " + target + " HTTP/1.1"; }

// Links and buttons that ask for new windows, laid out in a column so each has its own spot.
QByteArray linksPage(const QString& base)
{
    // arg() fills in the server's address at both places marked %1. The https link uses the
    // reserved .invalid domain, which never resolves, so that case needs no network. The click
    // counter listens in the capture phase and so counts a click even if the pane then refuses
    // what it asks for.
    return QStringLiteral(
               "<!doctype html><html><head><meta charset=\"utf-8\"><title>links</title>"
               "<style>body{margin:0} a,button{display:block;height:24px;margin:4px;width:300px}</style>"
               "<script>document.addEventListener('click', () => { window.clicks = (window.clicks || 0) + 1; }, "
               "true);</script></head><body>"
               "<a id=\"http\" target=\"_blank\" href=\"%1/popup.htm\">http</a>"
               "<a id=\"https\" target=\"_blank\" href=\"https://example.invalid/secure/page?q=1\">https</a>"
               "<button id=\"openHttp\" onclick=\"window.open('%1/opened.htm')\">open http</button>"
               "<a id=\"file\" target=\"_blank\" href=\"file:///etc/passwd\">file</a>"
               "<a id=\"smb\" target=\"_blank\" href=\"smb://host/share\">smb</a>"
               "<a id=\"javascript\" target=\"_blank\" href=\"javascript:document.title='js'\">javascript</a>"
               "<a id=\"custom\" target=\"_blank\" href=\"foo://bar\">custom</a>"
               "<button id=\"openFile\" onclick=\"window.open('file:///etc/passwd')\">open file</button>"
               "<button id=\"openSmb\" onclick=\"window.open('smb://host/share')\">open smb</button>"
               "<button id=\"openCustom\" onclick=\"window.open('foo://bar')\">open custom</button>"
               "<a id=\"sameWindowCustom\" href=\"foo://bar\">same window custom</a>"
               "<a id=\"sameWindowSmb\" href=\"smb://host/share\">same window smb</a>"
               "</body></html>")
        .arg(base)
        .toUtf8();
}

// The renderer process of the pane's page, once it has one that differs from `previous`.
qint64 waitForRenderer(QWebEngineView& pane, qint64 previous)
{
    // A pid of 0 means there is no process, so it is never accepted, and it is also the result
    // after a timeout. Callers pass 0 as `previous` to take whichever renderer is running, or the
    // pid of a dead one to wait for its successor.
    qint64 pid = 0;
    const bool started = QTest::qWaitFor(
        [&] {
            pid = pane.page()->renderProcessPid();
            return pid > 0 && pid != previous;
        },
        kTimeout);
    return started ? pid : 0;
}

// Takes the place of the desktop's handlers for the other schemes the pages use. The engine hands
// such a link to the desktop through QDesktopServices, which the offscreen platform would drop
// without a trace.
class DesktopHandOffs final : public QObject {
    Q_OBJECT
public:
    // URL handlers are registered for the whole process, so only one such object should exist at a
    // time, and it must be there before a page can act. http and https are not taken over: those
    // addresses are expected at the launcher.
    DesktopHandOffs()
    {
        for (const QString& scheme : schemes())
            QDesktopServices::setUrlHandler(scheme, this, "open");
    }
    // Without this, QDesktopServices would keep handlers that belong to a destroyed object, and
    // later tests would inherit them.
    ~DesktopHandOffs() override
    {
        for (const QString& scheme : schemes())
            QDesktopServices::unsetUrlHandler(scheme);
    }

    QList<QUrl> urls;

public Q_SLOTS:
    // Registered by its name as a string, so it has to remain a slot called open; the compiler
    // would not notice a renaming.
    void open(const QUrl& url) { urls.append(url); }

private:
    // Used for both setting and removing the handlers, so the two lists cannot drift apart.
    static QStringList schemes()
    {
        return {QStringLiteral("file"), QStringLiteral("smb"), QStringLiteral("foo"), QStringLiteral("javascript")};
    }
};

}  // namespace

class WebPaneTest final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs a slot ending in _data with the test of the same name and runs that test once
    // for each row.
    void openExternal_handsTheUrlAsOneLiteralArgumentToTheBrowser_data();
    void openExternal_handsTheUrlAsOneLiteralArgumentToTheBrowser();

    void navigatePane_reachesTheServerWithTheAddressByteForByte_data();
    void navigatePane_reachesTheServerWithTheAddressByteForByte();
    void navigatePane_anAddressWithAScriptEndTag_staysOneAddress();

    void reloadPane_reloadsThePageReachedByFollowingALink();
    void reloadPane_requestsAPageStartedWithPercentUEscapesAgainByteForByte();

    void userClickAskingForANewWindow_handsOnlyWebAddressesToTheBrowser_data();
    void userClickAskingForANewWindow_handsOnlyWebAddressesToTheBrowser();
    void scriptOfThePage_neverReachesTheBrowser_data();
    void scriptOfThePage_neverReachesTheBrowser();

    void killedRenderer_isReloadedWithoutTakingTheProgramDown();
    void rendererThatKeepsDying_isReloadedOnlyUpToTheLimit_thenAgainByTheUser();

    void paneTheUserZapsThrough_movesToAFreshRendererNowAndThen_keepingItsHistory();
    void aChannelWithSound_zappedToAsThePaneChangesRenderer_playsWithSound();
    void allPanes_shareOneOffTheRecordProfile();
};

void WebPaneTest::openExternal_handsTheUrlAsOneLiteralArgumentToTheBrowser_data()
{
    QTest::addColumn<QString>("url");
    // The address has to arrive with its Chinese characters as they are, not turned into percent
    // escapes.
    QTest::newRow("Chinese path segment, unescaped")
        << QStringLiteral("http://127.0.0.3:8733/kestrum/blog/category/英超直播");
    // A shell would split this, run the commands and create MARKER; the browser must get it whole.
    QTest::newRow("spaces, quotes and shell syntax") << QStringLiteral(
        "http://127.0.0.2:8732/search?q=a b \"double\" 'single';touch MARKER $(touch MARKER) "
        "`touch MARKER` & | >MARKER");
    QTest::newRow("percent-u escapes") << QStringLiteral(
        "http://127.0.0.1:8731/webchat/?color=6600FF&title=%u0054%u0069%u5728%u7EBF&roomid=portal.example");
    // Decoding would turn %41 into A and %2F into a slash, and the browser would be given a
    // different address.
    QTest::newRow("percent escapes stay encoded") << QStringLiteral("http://127.0.0.3:8733/a%20b/%E8%8B%B1?x=%41%2F");
}

void WebPaneTest::openExternal_handsTheUrlAsOneLiteralArgumentToTheBrowser()
{
    QFETCH(QString, url);
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    // Lies in the temporary directory, so a file that did get created would be removed along with
    // it.
    const QString marker = scratch.filePath(QStringLiteral("marker"));
    url.replace(QStringLiteral("MARKER"), marker);
    // Has to exist before openExternal() is called, so that it stands in for the browser when the
    // process is started.
    RecordingLauncher launcher;

    tivora::toolkit::openExternal(url);

    QTRY_COMPARE_WITH_TIMEOUT(launcher.invocations().size(), 1, kTimeout);
    // A list of exactly one string: had the address been split at its spaces or quotes, there
    // would be more arguments.
    QCOMPARE(launcher.invocations().constFirst(), QStringList{url});
    // Checked once the browser's call has been recorded, so the command line has been dealt with
    // by then.
    QVERIFY2(!QFileInfo::exists(marker), "a shell ran part of the URL");
}

void WebPaneTest::navigatePane_reachesTheServerWithTheAddressByteForByte_data()
{
    QTest::addColumn<QByteArray>("target");
    QTest::newRow("plain path") << QByteArray("/soft/1st.htm");
    QTest::newRow("query") << QByteArray("/soft/play.htm?id=513&x=1");
    // QUrl would send these as "%25u0054"; the server must see them as written.
    QTest::newRow("percent-u escapes in the query")
        << QByteArray("/webchat/?color=6600FF&title=%u0054%u0069%u5728%u7EBF&roomid=portal.example");
    QTest::newRow("percent-u escapes in the path") << QByteArray("/room/%u5728/index.htm");
    // Rules out two simple repairs: escaping every percent sign would turn %20 into %2520, and
    // normalising would turn %41 into A.
    QTest::newRow("percent-u mixed with valid escapes") << QByteArray("/a%20b/?t=%u4EA4%41&u=%2F");
}

void WebPaneTest::navigatePane_reachesTheServerWithTheAddressByteForByte()
{
    QFETCH(QByteArray, target);
    LocalHttpServer server;
    const auto pane = shownPane();

    WebPane::of(*pane).navigate(server.baseUrl() + QString::fromUtf8(target));

    QTRY_VERIFY_WITH_TIMEOUT(!server.requestLines().isEmpty(), kTimeout);
    // The list as a whole is compared, so the pane may not send a rewritten form of the address
    // first and the right one after it.
    QCOMPARE(server.requestLines(), QList<QByteArray>{requestLine(target)});
}

// Such an address is handed to the page inside an inline script: its text must not end that script
// and run what follows as code.
void WebPaneTest::navigatePane_anAddressWithAScriptEndTag_staysOneAddress()
{
    LocalHttpServer server;
    const auto pane = shownPane();

    // Contains a %u escape so that it takes the inline-script route, and a closing script tag
    // followed by code that would move the pane elsewhere.
    WebPane::of(*pane).navigate(

        server.baseUrl() + QStringLiteral("/room/%u5728/?t=</script><script>location.replace('/injected')</script>"));

    QTRY_VERIFY_WITH_TIMEOUT(!server.requestLines().isEmpty(), kTimeout);
    // Only the beginning and the word from the tail are compared, because brackets and quotes may
    // arrive escaped. An address cut off at the tag would lack the tail, and code that ran would
    // ask for /injected, which fails the first condition.
    const QByteArray first = server.requestLines().constFirst();
    QVERIFY2(first.startsWith("GET /room/%u5728/?t=") && first.contains("injected"), first.constData());
}

void WebPaneTest::reloadPane_reloadsThePageReachedByFollowingALink()
{
    LocalHttpServer server;
    server.setPage("/first.htm",
                   "<!doctype html><html><head><title>first</title></head><body style=\"margin:0\">"
                   "<a id=\"next\" href=\"/second.htm\" style=\"display:block;width:200px;height:40px\">next</a>"
                   "</body></html>");
    const auto pane = shownPane();
    QSignalSpy loads(pane.get(), &QWebEngineView::loadFinished);
    WebPane::of(*pane).navigate(server.baseUrl() + QStringLiteral("/first.htm"));
    QTRY_VERIFY_WITH_TIMEOUT(!loads.isEmpty(), kTimeout);

    QVERIFY(clickElement(*pane, QStringLiteral("next")));
    QTRY_COMPARE_WITH_TIMEOUT(server.targets().value(1), QByteArray("/second.htm"), kTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(pane->title(), QStringLiteral("/second.htm"), kTimeout);
    // Cleared only once the second page is in place, so what follows can come from the reload
    // alone.
    server.clear();

    WebPane::of(*pane).reload();

    QTRY_VERIFY_WITH_TIMEOUT(!server.targets().isEmpty(), kTimeout);
    QTest::qWait(500);  // any further request would come right behind the first
    // The page followed to is requested, not the address last given to navigate(), which was
    // /first.htm.
    QCOMPARE(server.targets(), QList<QByteArray>{"/second.htm"});
}

void WebPaneTest::reloadPane_requestsAPageStartedWithPercentUEscapesAgainByteForByte()
{
    const QByteArray target = "/webchat/?title=%u0054%u5728&roomid=portal.example";
    LocalHttpServer server;
    const auto pane = shownPane();
    WebPane::of(*pane).navigate(server.baseUrl() + QString::fromUtf8(target));
    QTRY_COMPARE_WITH_TIMEOUT(server.targets(), QList<QByteArray>{target}, kTimeout);
    // The request reaches the server before the pane has taken on the page, and a reload sent in
    // between would have no such page to repeat.
    QTRY_VERIFY_WITH_TIMEOUT(pane->url().path().startsWith(QStringLiteral("/webchat")), kTimeout);

    WebPane::of(*pane).reload();

    QTRY_COMPARE_WITH_TIMEOUT(server.requestLines().size(), 2, kTimeout);
    // A reload built from the pane's QUrl would send %25u0054 here, so the address has to be
    // repeated as it was first given.
    QCOMPARE(server.requestLines().at(1), requestLine(target));
}

void WebPaneTest::userClickAskingForANewWindow_handsOnlyWebAddressesToTheBrowser_data()
{
    QTest::addColumn<QString>("element");
    QTest::addColumn<QString>("expected");  // what the browser receives; empty: it is not started
    // BASE stands for the server's address, which is known only once the test has started the
    // server.
    QTest::newRow("http link") << QStringLiteral("http") << QStringLiteral("BASE/popup.htm");
    QTest::newRow("https link") << QStringLiteral("https") << QStringLiteral("https://example.invalid/secure/page?q=1");
    QTest::newRow("http window.open on click") << QStringLiteral("openHttp") << QStringLiteral("BASE/opened.htm");
    QTest::newRow("file link") << QStringLiteral("file") << QString();
    QTest::newRow("smb link") << QStringLiteral("smb") << QString();
    QTest::newRow("javascript link") << QStringLiteral("javascript") << QString();
    QTest::newRow("custom scheme link") << QStringLiteral("custom") << QString();
    QTest::newRow("file window.open on click") << QStringLiteral("openFile") << QString();
    QTest::newRow("smb window.open on click") << QStringLiteral("openSmb") << QString();
    QTest::newRow("custom scheme window.open on click") << QStringLiteral("openCustom") << QString();
    QTest::newRow("same-window link to a custom scheme") << QStringLiteral("sameWindowCustom") << QString();
    QTest::newRow("same-window link to smb") << QStringLiteral("sameWindowSmb") << QString();
}

void WebPaneTest::userClickAskingForANewWindow_handsOnlyWebAddressesToTheBrowser()
{
    QFETCH(QString, element);
    QFETCH(QString, expected);
    LocalHttpServer server;
    expected.replace(QStringLiteral("BASE"), server.baseUrl());
    server.setPage("/links.htm", linksPage(server.baseUrl()));
    // Both recorders are in place before the page loads, because a refused link could leave by
    // either way: as a started browser or as a hand-off to the desktop.
    RecordingLauncher launcher;
    DesktopHandOffs handOffs;
    const auto pane = shownPane();
    QSignalSpy loads(pane.get(), &QWebEngineView::loadFinished);
    WebPane::of(*pane).navigate(server.baseUrl() + QStringLiteral("/links.htm"));
    QTRY_VERIFY_WITH_TIMEOUT(!loads.isEmpty(), kTimeout);
    // loadFinished() carries a success flag; without this check a failed load would only show
    // later, as a link that cannot be found.
    QVERIFY(loads.constFirst().constFirst().toBool());

    QVERIFY(clickElement(*pane, element));
    // Shows that the page received the click. Otherwise an empty launcher could just mean that the
    // click had missed its element.
    QTRY_COMPARE_WITH_TIMEOUT(clicksSeenByThePage(*pane), 1, kTimeout);

    if (expected.isEmpty()) {
        QTest::qWait(kQuietPeriod);
        QCOMPARE(launcher.invocations(), QList<QStringList>{});
        QCOMPARE(handOffs.urls, QList<QUrl>{});
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(launcher.invocations().size(), 1, kTimeout);
        QCOMPARE(launcher.invocations().constFirst(), QStringList{expected});
    }
    // Whatever the click asked for, the pane itself stays on its page and loads nothing else.
    QCOMPARE(pane->url().path(), QStringLiteral("/links.htm"));
    // The address handed to the browser must not be fetched by the pane as well, so the links page
    // remains the only request.
    QCOMPARE(server.targets(), QList<QByteArray>{"/links.htm"});
}

void WebPaneTest::scriptOfThePage_neverReachesTheBrowser_data()
{
    QTest::addColumn<QString>("script");
    // Where this is not empty, the test also checks that the engine asked for the window, so the
    // silence afterwards is a refusal and not a script that did nothing.
    QTest::addColumn<QString>("newWindow");  // the window the script asks the engine for, if any
    QTest::newRow("pop-up of a web page")
        << QStringLiteral("window.open('BASE/popup.htm')") << QStringLiteral("BASE/popup.htm");
    QTest::newRow("same window to smb") << QStringLiteral("location.href = 'smb://x'") << QString();
    QTest::newRow("same window to a custom scheme") << QStringLiteral("location.href = 'foo://bar'") << QString();
    QTest::newRow("same window to a local file") << QStringLiteral("location.href = 'file:///etc/passwd'") << QString();
}

void WebPaneTest::scriptOfThePage_neverReachesTheBrowser()
{
    QFETCH(QString, script);
    QFETCH(QString, newWindow);
    LocalHttpServer server;
    script.replace(QStringLiteral("BASE"), server.baseUrl());
    newWindow.replace(QStringLiteral("BASE"), server.baseUrl());
    RecordingLauncher launcher;
    DesktopHandOffs handOffs;
    // Declared before the pane, so it outlives the pane whose connection below writes to it.
    QList<QUrl> newWindowRequests;
    const auto pane = shownPane();
    // A second listener beside the pane's own. It only notes the address and opens nothing, so the
    // outcome is still the pane's decision.
    connect(pane->page(), &QWebEnginePage::newWindowRequested, pane.get(),
            [&newWindowRequests](QWebEngineNewWindowRequest& request) {
                newWindowRequests.append(request.requestedUrl());
            });
    QSignalSpy loads(pane.get(), &QWebEngineView::loadFinished);
    WebPane::of(*pane).navigate(server.baseUrl() + QStringLiteral("/start.htm"));
    QTRY_VERIFY_WITH_TIMEOUT(!loads.isEmpty(), kTimeout);

    // Run with no click beforehand. The closing string gives the evaluation a plain value to
    // return, whatever the script itself yields.
    QVERIFY(evaluate(*pane, script + QStringLiteral("; 'done'")));

    if (!newWindow.isEmpty())  // the engine did ask; the pane turned it down
        QTRY_COMPARE_WITH_TIMEOUT(newWindowRequests, QList<QUrl>{QUrl(newWindow)}, kTimeout);
    QTest::qWait(kQuietPeriod);
    QCOMPARE(launcher.invocations(), QList<QStringList>{});
    QCOMPARE(handOffs.urls, QList<QUrl>{});
    QCOMPARE(pane->url().path(), QStringLiteral("/start.htm"));
    QCOMPARE(server.targets(), QList<QByteArray>{"/start.htm"});
}

void WebPaneTest::killedRenderer_isReloadedWithoutTakingTheProgramDown()
{
    LocalHttpServer server;
    const auto pane = shownPane();
    WebPane::of(*pane).navigate(server.baseUrl() + QStringLiteral("/crash.htm"));
    QTRY_COMPARE_WITH_TIMEOUT(pane->title(), QStringLiteral("/crash.htm"), kTimeout);
    // Connected before the kill, since the signal could otherwise pass unseen.
    QSignalSpy terminations(pane->page(), &QWebEnginePage::renderProcessTerminated);
    const qint64 renderer = waitForRenderer(*pane, 0);
    // Needed before the kill below: with a pid of 0, kill() would signal this test's own process
    // group.
    QVERIFY(renderer > 0);

    QCOMPARE(::kill(static_cast<pid_t>(renderer), SIGKILL), 0);

    QTRY_COMPARE_WITH_TIMEOUT(terminations.size(), 1, kTimeout);
    QCOMPARE(terminations.constFirst().constFirst().value<QWebEnginePage::RenderProcessTerminationStatus>(),
             QWebEnginePage::KilledTerminationStatus);
    // One request for the first load and one for the automatic reload; nothing in the test asks
    // for the second.
    QTRY_COMPARE_WITH_TIMEOUT(server.targets().size(), 2, kTimeout);
    QCOMPARE(server.targets().constLast(), QByteArray("/crash.htm"));
    // The page is shown again by a new renderer, and the pane still answers scripts.
    QVERIFY(waitForRenderer(*pane, renderer) > 0);
    // Every attempt evaluates anew, and one without an answer counts as an empty title, so a
    // renderer that is still starting merely costs another try.
    QTRY_COMPARE_WITH_TIMEOUT(evaluate(*pane, QStringLiteral("document.title")).value_or(QVariant()).toString(),
                              QStringLiteral("/crash.htm"), kTimeout);
    QVERIFY(pane->isVisible());
}

void WebPaneTest::rendererThatKeepsDying_isReloadedOnlyUpToTheLimit_thenAgainByTheUser()
{
    LocalHttpServer server;
    const auto pane = shownPane();
    WebPane::of(*pane).navigate(server.baseUrl() + QStringLiteral("/crash.htm"));
    QTRY_COMPARE_WITH_TIMEOUT(server.targets().size(), 1, kTimeout);
    QSignalSpy terminations(pane->page(), &QWebEnginePage::renderProcessTerminated);

    // Holds the pid killed last, so that each wait returns its successor and not the process that
    // is just ending.
    qint64 renderer = 0;
    for (int reload = 1; reload <= WebPane::kAutomaticReloadLimit; ++reload) {
        renderer = waitForRenderer(*pane, renderer);
        QVERIFY(renderer > 0);
        QCOMPARE(::kill(static_cast<pid_t>(renderer), SIGKILL), 0);
        // The first load plus one for each kill so far. With a limit of 2 the counts would be 2
        // and then 3.
        QTRY_COMPARE_WITH_TIMEOUT(server.targets().size(), 1 + reload, kTimeout);
    }
    renderer = waitForRenderer(*pane, renderer);
    QVERIFY(renderer > 0);
    // One kill more than the limit allows: it has to be reported like the others, but must not
    // lead to a request.
    QCOMPARE(::kill(static_cast<pid_t>(renderer), SIGKILL), 0);
    QTRY_COMPARE_WITH_TIMEOUT(terminations.size(), WebPane::kAutomaticReloadLimit + 1, kTimeout);
    QTest::qWait(kQuietPeriod);
    QCOMPARE(server.targets().size(), 1 + WebPane::kAutomaticReloadLimit);
    // No renderer is left running, so the pane has really given up and is not just slow to reload.
    QCOMPARE(pane->page()->renderProcessPid(), 0);

    // The user's reload brings the page back, and with it a fresh allowance of automatic reloads.
    WebPane::of(*pane).reload();
    // The first load, the automatic reloads and the user's own: 1 + limit + 1.
    QTRY_COMPARE_WITH_TIMEOUT(server.targets().size(), 2 + WebPane::kAutomaticReloadLimit, kTimeout);
    QCOMPARE(server.targets().constLast(), QByteArray("/crash.htm"));
    renderer = waitForRenderer(*pane, renderer);
    QVERIFY(renderer > 0);
    QCOMPARE(::kill(static_cast<pid_t>(renderer), SIGKILL), 0);
    // The allowance was used up before the user's reload, so this further automatic request shows
    // that it started again from zero.
    QTRY_COMPARE_WITH_TIMEOUT(server.targets().size(), 3 + WebPane::kAutomaticReloadLimit, kTimeout);
}

void WebPaneTest::paneTheUserZapsThrough_movesToAFreshRendererNowAndThen_keepingItsHistory()
{
    LocalHttpServer server;
    const auto pane = shownPane();
    WebPane& web = WebPane::of(*pane);
    QSignalSpy shown(pane.get(), &QWebEngineView::urlChanged);
    // The smallest number that needs three renderers. If one served 10 documents, this would be
    // 21: numbers 1 to 10, 11 to 20, and 21 alone.
    const int documents = 2 * WebPane::kNavigationsPerRenderer + 1;
    QList<QString> asked;
    QList<qint64> renderers;
    for (int i = 1; i <= documents; ++i) {
        asked.append(QStringLiteral("/%1.htm").arg(i));
        web.navigate(server.baseUrl() + asked.constLast());
        // Each document has to be shown before the next is asked for; a navigation overtaken by
        // another would upset both the pids and the order checked below.
        QTRY_COMPARE_WITH_TIMEOUT(pane->title(), asked.constLast(), kTimeout);
        const qint64 renderer = waitForRenderer(*pane, 0);
        QVERIFY(renderer > 0);
        // Equal pids in a row collapse into one entry, so the list grows only when the renderer
        // changes.
        if (renderers.isEmpty() || renderers.constLast() != renderer)
            renderers.append(renderer);
    }
    // A fresh renderer for every so many documents, not for each; the ones left have ended.
    QCOMPARE(renderers.size(), 3);
    // Signal 0 delivers nothing and only asks whether the process exists. The third renderer is
    // left out because the pane is still using it, and the check is repeated because a process
    // takes a moment to end.
    for (const qint64 left : renderers.first(2))
        QTRY_VERIFY_WITH_TIMEOUT(::kill(static_cast<pid_t>(left), 0) != 0, kTimeout);
    // The pane showed what the user asked for, each once and in order: the discarded page did not
    // come back in between. (The engine reloads it as the page wakes, which the zap cancels; its
    // request may still reach the server.)
    QList<QString> shownPaths;
    for (const QList<QVariant>& change : std::as_const(shown))
        shownPaths.append(change.constFirst().toUrl().path());
    QCOMPARE(shownPaths, asked);
    // Leaves room for one surplus request at each of the two renderer changes, and for no more.
    QVERIFY(server.targets().size() <= documents + 2);

    // The history reaches back across the change, and the new renderer answers scripts.
    pane->page()->triggerAction(QWebEnginePage::Back);
    // Index documents - 1 is the last page, so this is the one before it. With 21 documents it is
    // "/20.htm", which was loaded by a renderer that has since ended.
    QTRY_COMPARE_WITH_TIMEOUT(pane->url().path(), asked.at(documents - 2), kTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(evaluate(*pane, QStringLiteral("document.title")).value_or(QVariant()).toString(),
                              asked.at(documents - 2), kTimeout);
}

// The zap that moves the pane to a fresh renderer lands on a channel that starts itself with sound:
// the new renderer plays it, sound and all, without a gesture.
void WebPaneTest::aChannelWithSound_zappedToAsThePaneChangesRenderer_playsWithSound()
{
    QTemporaryDir media;
    // The arguments are split at single spaces, so none may contain one. They make a four-second
    // clip with a tone, and faststart puts the index at the front so that playback can begin
    // before the whole file has arrived.
    const QString error = makeTestMedia(
        media.path(), QString::fromLatin1("-f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i sine=frequency=440 "
                                          "-t 4 -c:v libx264 -pix_fmt yuv420p -c:a aac -movflags +faststart sound.mp4")
                          .split(u' '));
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QFile clip(media.filePath(QStringLiteral("sound.mp4")));
    QVERIFY(clip.open(QIODevice::ReadOnly));
    LocalHttpServer server;
    server.setResource("/sound.mp4", clip.readAll(), "video/mp4");
    // The video starts itself and is not marked as muted, which browsers commonly refuse without a
    // gesture from the user.
    server.setPage("/channel.htm",
                   "<!doctype html><title>channel</title><video id=v src=\"/sound.mp4\" loop autoplay playsinline "
                   "style=\"width:320px;height:240px\"></video>");
    const auto pane = shownPane();
    WebPane& web = WebPane::of(*pane);
    // Uses up exactly what one renderer serves, so that the next navigation is the one that
    // changes it.
    for (int i = 1; i <= WebPane::kNavigationsPerRenderer; ++i) {
        web.navigate(server.baseUrl() + QStringLiteral("/%1.htm").arg(i));
        QTRY_COMPARE_WITH_TIMEOUT(pane->title(), QStringLiteral("/%1.htm").arg(i), kTimeout);
    }
    const qint64 worn = waitForRenderer(*pane, 0);
    QVERIFY(worn > 0);

    web.navigate(server.baseUrl() + QStringLiteral("/channel.htm"));

    QTRY_COMPARE_WITH_TIMEOUT(pane->title(), QStringLiteral("channel"), kTimeout);
    // A pid other than the worn one proves that the change fell on this very zap; otherwise the
    // test would show only ordinary playback.
    QVERIFY(waitForRenderer(*pane, worn) > 0);
    QTRY_COMPARE_WITH_TIMEOUT(web.mainVideoState(), tivora::web::MainVideoState::Playing, kTimeout);
    // Each condition rules out another kind of silence: paused, muted, volume at zero, standing
    // still, or a picture whose sound is never decoded. The clip loops after four seconds, so the
    // time passes 1 in every round and a retry will find it.
    const QString sound = QStringLiteral(
        "(function(){const v = document.getElementById('v');"
        "return !v.paused && !v.muted && v.volume > 0 && v.currentTime > 1 &&"
        " v.webkitAudioDecodedByteCount > 0;})()");
    QTRY_VERIFY_WITH_TIMEOUT(evaluate(*pane, sound).value_or(false).toBool(), kTimeout);
    // The engine's own report that the page is giving out sound, which decoded bytes alone would
    // not show.
    QTRY_VERIFY_WITH_TIMEOUT(pane->page()->recentlyAudible(), kTimeout);
}

void WebPaneTest::allPanes_shareOneOffTheRecordProfile()
{
    LocalHttpServer server;
    const auto first = shownPane();
    const auto second = shownPane();
    // Compares pointers: both pages must use the same profile object, not two with equal settings.
    QCOMPARE(first->page()->profile(), second->page()->profile());
    QCOMPARE(first->page()->profile(), testWeb().profile());
    QVERIFY(first->page()->profile()->isOffTheRecord());

    // What one pane's page stores, the other pane's page sees.
    WebPane::of(*first).navigate(server.baseUrl() + QStringLiteral("/first.htm"));
    QTRY_COMPARE_WITH_TIMEOUT(first->title(), QStringLiteral("/first.htm"), kTimeout);
    // The path makes the cookie visible to every page of the server, and the closing string gives
    // the evaluation a value to return.
    QVERIFY(evaluate(*first, QStringLiteral("document.cookie = 'shared=1; path=/'; 'set'")));
    WebPane::of(*second).navigate(server.baseUrl() + QStringLiteral("/second.htm"));
    QTRY_COMPARE_WITH_TIMEOUT(second->title(), QStringLiteral("/second.htm"), kTimeout);
    // Compared as a whole, so this also relies on no other test having left a cookie for the
    // server's host in the shared profile.
    QCOMPARE(evaluate(*second, QStringLiteral("document.cookie")).value_or(QVariant()).toString(),
             QStringLiteral("shared=1"));
}

TIVORA_TEST_MAIN(WebPaneTest)

#include "tst_web_pane.moc"
