// SPDX-License-Identifier: MIT
// A page that failed to load, whose video stalled or that went stale in the computer's sleep comes
// back by itself: real pages in a real web view, against a loopback server that fails on demand.
#include "support/local_https_server.h"
#include "support/test_main.h"
#include "support/test_media.h"
#include "web/load_recovery.h"
#include "web/main_video.h"

#include <QDir>
#include <QFile>
#include <QNetworkProxyFactory>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <memory>

using tivora::web::LoadRecovery;
using tivora::web::MainVideoWatcher;
using Reason = LoadRecovery::Reason;

namespace {

constexpr int kTimeout = 20000;

// A site that goes down in the ways a portal does: connections refused, connections reset before
// any answer, or a gateway's 502/503/504; and pages that fail in ways never worth retrying.
class FlakyServer final : public QObject {
public:
    // ResettingGets: every GET is reset, while HEAD is answered 200 (a probe sees the site up).
    enum class Mode { Up, Refusing, Resetting, ResettingGets, Status };

    FlakyServer()
    {
        connect(&m_server, &QTcpServer::newConnection, this, &FlakyServer::onNewConnection);
        if (!m_server.listen(QHostAddress::LocalHost, 0))
            qFatal("FlakyServer: cannot listen on 127.0.0.1");
        m_port = m_server.serverPort();
    }

    void setMode(Mode mode, int status = 200)
    {
        m_mode = mode;
        m_status = status;
        if (mode == Mode::Refusing)
            m_server.close();
        else if (!m_server.isListening() && !m_server.listen(QHostAddress::LocalHost, m_port))
            qFatal("FlakyServer: port %d was taken meanwhile", int(m_port));
    }

    QUrl url(const QByteArray& target) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(QString::fromLatin1(target)));
    }
    void setPage(const QByteArray& target, const QByteArray& html) { m_pages.insert(target, html); }
    void setResource(const QByteArray& target, const QByteArray& body) { m_resources.insert(target, body); }

    // "GET /x" and "HEAD /x", whether answered or not.
    int count(const QByteArray& request) const { return int(m_requests.count(request)); }
    const QList<QByteArray>& requests() const { return m_requests; }

private:
    void onNewConnection()
    {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { onReadyRead(socket); });
        }
    }

    void onReadyRead(QTcpSocket* socket)
    {
        QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
        if (!buffer.contains("\r\n\r\n")) {
            socket->setProperty("buffer", buffer);
            return;
        }
        const QList<QByteArray> parts = buffer.left(buffer.indexOf("\r\n")).split(' ');
        const QByteArray method = parts.value(0), target = parts.value(1);
        if (target == "/favicon.ico") {
            socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            socket->disconnectFromHost();
            return;
        }
        m_requests.append(method + ' ' + target);
        if (m_mode == Mode::Resetting || (m_mode == Mode::ResettingGets && method == "GET")) {
            socket->abort();
            return;
        }
        const int status = m_resources.contains(target) ? 200 : m_status;
        QByteArray body = m_resources.value(
            target, m_pages.value(target, "<!doctype html><title>status " + QByteArray::number(status) + "</title>"));
        const QByteArray type = m_resources.contains(target) ? "video/mp4" : "text/html; charset=utf-8";
        socket->write("HTTP/1.1 " + QByteArray::number(status) + " Status\r\nContent-Type: " + type +
                      "\r\nCache-Control: no-store\r\nConnection: close\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\n\r\n" + (method == "HEAD" ? QByteArray() : body));
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    quint16 m_port = 0;
    Mode m_mode = Mode::Up;
    int m_status = 200;
    QHash<QByteArray, QByteArray> m_pages;
    QHash<QByteArray, QByteArray> m_resources;
    QList<QByteArray> m_requests;
};

// Off the record, and media start as the page loads, as in the program's panes.
QWebEngineProfile* testProfile()
{
    static QWebEngineProfile* profile = [] {
        auto* p = new QWebEngineProfile(qApp);
        p->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
        return p;
    }();
    return profile;
}

// A view whose page hands its console to the main video's watcher first, as the program's panes do.
class RecoveringView final {
public:
    explicit RecoveringView(LoadRecovery::Options options)
    {
        m_view.setPage(m_page = new Page(&m_view));
        m_view.resize(400, 300);
        m_view.show();
        m_page->mainVideo = new MainVideoWatcher(m_page);
        m_recovery =
            new LoadRecovery(m_page, {.reload = [page = m_page] { page->triggerAction(QWebEnginePage::Reload); }},
                             options, m_page->mainVideo, &m_view);
        m_reloads = std::make_unique<QSignalSpy>(m_recovery, &LoadRecovery::reloading);
    }

    QWebEnginePage* page() const { return m_page; }
    void resize(int width, int height) { m_view.resize(width, height); }
    LoadRecovery* recovery() const { return m_recovery; }
    QStringList pageConsole() const { return m_page->console; }

    QList<Reason> reloads() const
    {
        QList<Reason> reasons;
        for (const QList<QVariant>& call : *m_reloads)
            reasons.append(call.at(0).value<Reason>());
        return reasons;
    }

    bool loadAndWait(const QUrl& url)
    {
        QSignalSpy finished(m_page, &QWebEnginePage::loadFinished);
        m_page->load(url);
        return finished.wait(kTimeout);
    }

    bool waitForTitle(const QString& title, int timeout = kTimeout)
    {
        return QTest::qWaitFor([&] { return m_page->title() == title; }, timeout);
    }

private:
    class Page final : public QWebEnginePage {
    public:
        explicit Page(QObject* parent) : QWebEnginePage(testProfile(), parent) {}
        MainVideoWatcher* mainVideo = nullptr;
        QStringList console;

    protected:
        void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message, int,
                                      const QString&) override
        {
            if (!mainVideo->takeConsoleMessage(message))
                console.append(message);
        }
    };

    QWebEngineView m_view;
    Page* m_page = nullptr;
    LoadRecovery* m_recovery = nullptr;
    std::unique_ptr<QSignalSpy> m_reloads;
};

// Quick enough for a test: the first tries after a fraction of a second, probes every second.
LoadRecovery::Options quickOptions(std::vector<qint64> delays = {300, 600, 4000})
{
    LoadRecovery::Options options;
    options.policy.reloadDelaysMs = std::move(delays);
    options.policy.probeIntervalMs = 1000;
    options.stallWindowMs = 3000;
    options.playbackGraceMs = 3000;
    return options;
}

const QByteArray kPageUp = "<!doctype html><title>up</title><p>the channel";

// A video fed through Media Source Extensions with one two-second clip: it plays to its end and
// then waits for more that never comes (neither paused nor ended), as a stalled live stream does.
QByteArray mediaPage(const QByteArray& behaviour)
{
    return "<!doctype html><title>media</title><video id=v muted playsinline></video><script>"
           "const v = document.getElementById('v'); const source = new MediaSource();"
           "v.src = URL.createObjectURL(source);"
           "source.addEventListener('sourceopen', async () => {"
           "  const buffer = source.addSourceBuffer('video/mp4; codecs=\"avc1.4D401E\"'); buffer.mode = 'sequence';"
           "  const data = await (await fetch('/clip.mp4')).arrayBuffer();"
           "  window.more = () => buffer.appendBuffer(data);"
           "  buffer.appendBuffer(data); v.play(); });" +
           behaviour + "</script>";
}

}  // namespace

class LoadRecoveryTest final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void networkFailures_areRetried_untilThePageComesBack_data();
    void networkFailures_areRetried_untilThePageComesBack();
    void otherFailures_areNeverRetried_data();
    void otherFailures_areNeverRetried();
    void anAnsweredProbe_bringsThePageBackLongBeforeTheNextReload();
    void whereTheEnginesProxyIsChosenByAScript_thePageComesBackByTheBackoffAlone();
    void aSiteThatRefusedConnections_isNoticedWithinASecondOfItsReturn();
    void thePageLeftByTheViewer_isNotRetried_data();
    void thePageLeftByTheViewer_isNotRetried();
    void theNetworksReturnOrWaking_retriesAFailedPageAtOnce_data();
    void theNetworksReturnOrWaking_retriesAFailedPageAtOnce();
    void waking_reloadsAWorkingPageOnlyWhereThePaneAsks_data();
    void waking_reloadsAWorkingPageOnlyWhereThePaneAsks();

    void aStalledVideo_isReloaded();
    void aVideoThatIsPausedOrRecoversByItself_isLeftAlone_data();
    void aVideoThatIsPausedOrRecoversByItself_isLeftAlone();
    void onlyTheMainVideo_reloadsTheChannelWhenItStalls_data();
    void onlyTheMainVideo_reloadsTheChannelWhenItStalls();
    void aSiteWhoseHeadWorksWhileItsGetFails_isReloadedOnlyAsTheBackoffAllows();
    void afterAStallsReload_theRecoveryEnds_data();
    void afterAStallsReload_theRecoveryEnds();
    void aVideoThatPlaysAgainBeforeItsReloadIsDue_isNotReloaded();

private:
    QTemporaryDir m_media;
    QByteArray m_clip;
    QByteArray m_loop;  // four seconds that a video plays round and round
};

void LoadRecoveryTest::initTestCase()
{
    const QString error =
        makeTestMedia(m_media.path(),
                      QString::fromLatin1("-f lavfi -i testsrc2=size=320x240:rate=25 -t 2 -c:v libx264 -profile:v main "
                                          "-level 3.0 -pix_fmt yuv420p "
                                          "-movflags frag_keyframe+empty_moov+default_base_moof -f mp4 clip.mp4")
                          .split(u' '));
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QFile clip(m_media.filePath(QStringLiteral("clip.mp4")));
    QVERIFY(clip.open(QIODevice::ReadOnly));
    m_clip = clip.readAll();
    const QString loopError =
        makeTestMedia(m_media.path(),
                      QString::fromLatin1("-f lavfi -i testsrc2=size=320x180:rate=25 -t 4 -c:v libx264 -profile:v main "
                                          "-pix_fmt yuv420p -movflags +faststart loop.mp4")
                          .split(u' '));
    QVERIFY2(loopError.isEmpty(), qPrintable(loopError));
    QFile loop(m_media.filePath(QStringLiteral("loop.mp4")));
    QVERIFY(loop.open(QIODevice::ReadOnly));
    m_loop = loop.readAll();
}

void LoadRecoveryTest::networkFailures_areRetried_untilThePageComesBack_data()
{
    QTest::addColumn<FlakyServer::Mode>("mode");
    QTest::addColumn<int>("status");
    QTest::newRow("connection refused") << FlakyServer::Mode::Refusing << 0;
    QTest::newRow("connection reset, no answer") << FlakyServer::Mode::Resetting << 0;
    QTest::newRow("502 bad gateway") << FlakyServer::Mode::Status << 502;
    QTest::newRow("503 unavailable") << FlakyServer::Mode::Status << 503;
    QTest::newRow("504 gateway timeout") << FlakyServer::Mode::Status << 504;
}

void LoadRecoveryTest::networkFailures_areRetried_untilThePageComesBack()
{
    QFETCH(FlakyServer::Mode, mode);
    QFETCH(int, status);
    FlakyServer server;
    server.setPage("/soft/513.htm", kPageUp);
    server.setMode(mode, status);
    RecoveringView view(quickOptions());
    view.loadAndWait(server.url("/soft/513.htm"));
    QTRY_VERIFY_WITH_TIMEOUT(view.reloads().size() >= 2, kTimeout);  // the first tries failed too
    QVERIFY(view.recovery()->isRetrying());
    QCOMPARE(view.recovery()->failedUrl(), server.url("/soft/513.htm"));

    server.setMode(FlakyServer::Mode::Up);
    QVERIFY(view.waitForTitle(QStringLiteral("up")));
    QTRY_VERIFY(!view.recovery()->isRetrying());
    const int loads = server.count("GET /soft/513.htm");
    QTest::qWait(1500);  // longer than the first waits: nothing more once it is back
    QCOMPARE(server.count("GET /soft/513.htm"), loads);
    for (Reason reason : view.reloads())
        QVERIFY(reason == Reason::LoadFailed || reason == Reason::SiteAnswered);
}

void LoadRecoveryTest::otherFailures_areNeverRetried_data()
{
    QTest::addColumn<int>("status");  // 0: an untrusted certificate
    QTest::newRow("404 not found") << 404;
    QTest::newRow("500 server error") << 500;
    QTest::newRow("403 forbidden") << 403;
    QTest::newRow("certificate error") << 0;
}

void LoadRecoveryTest::otherFailures_areNeverRetried()
{
    QFETCH(int, status);
    FlakyServer server;
    LocalHttpsServer secure;
    server.setMode(FlakyServer::Mode::Status, status);
    RecoveringView view(quickOptions());
    const QUrl url = status ? server.url("/soft/513.htm") : QUrl(secure.baseUrl() + QStringLiteral("/soft/513.htm"));
    QSignalSpy finished(view.page(), &QWebEnginePage::loadFinished);
    view.page()->load(url);
    QVERIFY(finished.wait(kTimeout));
    QCOMPARE(finished.first().first().toBool(), false);
    QTest::qWait(2000);  // past the first two waits
    QCOMPARE(view.reloads(), QList<Reason>());
    QVERIFY(!view.recovery()->isRetrying());
    if (status)
        QCOMPARE(server.count("GET /soft/513.htm"), 1);
}

void LoadRecoveryTest::anAnsweredProbe_bringsThePageBackLongBeforeTheNextReload()
{
    FlakyServer server;
    server.setPage("/soft/513.htm", kPageUp);
    server.setMode(FlakyServer::Mode::Resetting);
    RecoveringView view(quickOptions({200, 200, 120000}));
    QSignalSpy probes(view.recovery(), &LoadRecovery::probing);
    view.loadAndWait(server.url("/soft/513.htm"));
    QTRY_VERIFY_WITH_TIMEOUT(server.count("HEAD /soft/513.htm") >= 2, kTimeout);  // probing, unanswered
    QCOMPARE(probes.first().first().toUrl(), server.url("/soft/513.htm"));
    QCOMPARE(server.count("GET /soft/513.htm"), 3);  // the load and the two quick tries
    // One request per probe, never resent, whatever the site does to the connection.
    QVERIFY(server.count("HEAD /soft/513.htm") <= probes.size());
    QVERIFY(server.count("HEAD /soft/513.htm") >= probes.size() - 1);

    server.setMode(FlakyServer::Mode::Up);
    QVERIFY(view.waitForTitle(QStringLiteral("up"), 5000));
    QCOMPARE(view.reloads().last(), Reason::SiteAnswered);
}

// A probe would not go the way the engine goes (a proxy script decides that): no probe at all, and
// the page is tried again as the backoff says.
void LoadRecoveryTest::whereTheEnginesProxyIsChosenByAScript_thePageComesBackByTheBackoffAlone()
{
    FlakyServer server;
    server.setPage("/soft/513.htm", kPageUp);
    server.setMode(FlakyServer::Mode::Resetting);
    LoadRecovery::Options options = quickOptions({200, 200, 1500});
    options.policy.probeIntervalMs = 300;
    // The engine has read its own switches by now (it started with the view): only the probe
    // reads these.
    RecoveringView view(options);
    const bool wasSet = qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS");
    const QByteArray before = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    const bool usedSystemProxies = QNetworkProxyFactory::usesSystemConfiguration();
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--proxy-pac-url=http://127.0.0.1:9/proxy.pac");
    QNetworkProxyFactory::setUseSystemConfiguration(true);
    const auto restore = qScopeGuard([&] {
        if (wasSet)
            qputenv("QTWEBENGINE_CHROMIUM_FLAGS", before);
        else
            qunsetenv("QTWEBENGINE_CHROMIUM_FLAGS");
        QNetworkProxyFactory::setUseSystemConfiguration(usedSystemProxies);
    });
    QSignalSpy probes(view.recovery(), &LoadRecovery::probing);
    view.loadAndWait(server.url("/soft/513.htm"));
    QTRY_VERIFY_WITH_TIMEOUT(server.count("GET /soft/513.htm") >= 5, kTimeout);  // two quick tries, then slower ones

    server.setMode(FlakyServer::Mode::Up);
    QVERIFY(view.waitForTitle(QStringLiteral("up"), 5000));
    QCOMPARE(probes.size(), 0);
    QCOMPARE(server.count("HEAD /soft/513.htm"), 0);
    for (Reason reason : view.reloads())
        QCOMPARE(reason, Reason::LoadFailed);
}

// A refused connection carries no request: the site is tried for a connection every second, and
// probed (once) as soon as it accepts one, long before the next probe or reload would come.
void LoadRecoveryTest::aSiteThatRefusedConnections_isNoticedWithinASecondOfItsReturn()
{
    FlakyServer server;
    server.setPage("/soft/513.htm", kPageUp);
    server.setMode(FlakyServer::Mode::Refusing);
    LoadRecovery::Options options = quickOptions({120000});
    options.policy.probeIntervalMs = 60000;
    RecoveringView view(options);
    view.loadAndWait(server.url("/soft/513.htm"));
    QVERIFY(view.recovery()->isRetrying());
    QTest::qWait(1500);
    server.setMode(FlakyServer::Mode::Up);
    QVERIFY(view.waitForTitle(QStringLiteral("up"), 10000));
    QCOMPARE(view.reloads(), QList<Reason>{Reason::SiteAnswered});
    QCOMPARE(server.requests(), (QList<QByteArray>{"HEAD /soft/513.htm", "GET /soft/513.htm"}));
}

void LoadRecoveryTest::thePageLeftByTheViewer_isNotRetried_data()
{
    QTest::addColumn<bool>("zap");
    QTest::newRow("the viewer zaps (the pane tells)") << true;
    QTest::newRow("the page goes elsewhere") << false;
}

void LoadRecoveryTest::thePageLeftByTheViewer_isNotRetried()
{
    QFETCH(bool, zap);
    FlakyServer down, other;
    down.setMode(FlakyServer::Mode::Status, 503);
    other.setPage("/soft/1st.htm", "<!doctype html><title>start</title>");
    RecoveringView view(quickOptions({600, 600, 600}));
    view.loadAndWait(down.url("/soft/513.htm"));
    QVERIFY(view.recovery()->isRetrying());
    if (zap)
        view.recovery()->userNavigated();
    else
        QVERIFY(view.loadAndWait(other.url("/soft/1st.htm")));
    QVERIFY(!view.recovery()->isRetrying());
    down.setMode(FlakyServer::Mode::Up);
    QTest::qWait(2000);
    QCOMPARE(down.count("GET /soft/513.htm"), 1);
    QCOMPARE(view.reloads(), QList<Reason>());
}

void LoadRecoveryTest::theNetworksReturnOrWaking_retriesAFailedPageAtOnce_data()
{
    QTest::addColumn<bool>("woke");
    QTest::newRow("network back") << false;
    QTest::newRow("woke from sleep") << true;
}

void LoadRecoveryTest::theNetworksReturnOrWaking_retriesAFailedPageAtOnce()
{
    QFETCH(bool, woke);
    FlakyServer server;
    server.setPage("/soft/513.htm", kPageUp);
    server.setMode(FlakyServer::Mode::Refusing);
    RecoveringView view(quickOptions({120000}));
    view.loadAndWait(server.url("/soft/513.htm"));
    QVERIFY(view.recovery()->isRetrying());
    server.setMode(FlakyServer::Mode::Up);
    if (woke)
        view.recovery()->wokeFromSleep();
    else
        view.recovery()->networkCameBack();
    QVERIFY(view.waitForTitle(QStringLiteral("up"), 5000));
    QCOMPARE(view.reloads(), QList<Reason>{woke ? Reason::Woke : Reason::NetworkBack});
}

void LoadRecoveryTest::waking_reloadsAWorkingPageOnlyWhereThePaneAsks_data()
{
    QTest::addColumn<bool>("reloadOnWake");
    QTest::newRow("the banner: reloaded") << true;
    QTest::newRow("a pane that plays nothing: left alone") << false;
}

void LoadRecoveryTest::waking_reloadsAWorkingPageOnlyWhereThePaneAsks()
{
    QFETCH(bool, reloadOnWake);
    FlakyServer server;
    LoadRecovery::Options options = quickOptions();
    options.reloadOnWake = reloadOnWake;
    options.watchMedia = true;
    RecoveringView view(options);
    QVERIFY(view.loadAndWait(server.url("/soft/ad/ad.htm")));
    view.recovery()->networkCameBack();  // nothing failed: nothing to do
    view.recovery()->wokeFromSleep();
    QTest::qWait(1500);
    QCOMPARE(server.count("GET /soft/ad/ad.htm"), reloadOnWake ? 2 : 1);
}

void LoadRecoveryTest::aStalledVideo_isReloaded()
{
    FlakyServer server;
    server.setResource("/clip.mp4", m_clip);
    // The page cannot fake the watcher's report: it does not know the secret it carries.
    server.setPage("/soft/513.htm", mediaPage("console.info('stalled'); console.info('0 stalled');"));
    LoadRecovery::Options options = quickOptions();
    options.watchMedia = true;
    RecoveringView view(options);
    QVERIFY(view.loadAndWait(server.url("/soft/513.htm")));
    QTRY_VERIFY_WITH_TIMEOUT(view.reloads().contains(Reason::MediaStalled), kTimeout);
    QCOMPARE(view.reloads().first(), Reason::MediaStalled);
    QTRY_COMPARE_WITH_TIMEOUT(server.count("GET /soft/513.htm"), 2, kTimeout);
    // The page's own console messages go on as before.
    QVERIFY(view.pageConsole().contains(QStringLiteral("stalled")));
    // Two seconds of video and a three-second window: no earlier than five seconds in.
    QVERIFY(view.pageConsole().size() >= 2);
}

void LoadRecoveryTest::aVideoThatIsPausedOrRecoversByItself_isLeftAlone_data()
{
    QTest::addColumn<QByteArray>("behaviour");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("paused by the page")
        << QByteArray("v.addEventListener('timeupdate', () => { if (v.currentTime > 1) v.pause(); });")
        << QByteArray("v.paused && v.currentTime > 1");
    // Fed again each time it has stood still for a second: short of the stall window.
    QTest::newRow("catches up by itself")
        << QByteArray(
               "let last = -1, since = 0; setInterval(() => { if (!window.more) return;"
               " if (v.currentTime !== last) { last = v.currentTime; since = Date.now(); }"
               " else if (Date.now() - since > 1000) { window.more(); since = Date.now(); } }, 200);")
        << QByteArray("!v.paused && v.currentTime > 5");
    QTest::newRow("a page without media") << QByteArray("document.getElementById('v').remove();")
                                          << QByteArray("!document.querySelector('video, audio')");
}

void LoadRecoveryTest::aVideoThatIsPausedOrRecoversByItself_isLeftAlone()
{
    QFETCH(QByteArray, behaviour);
    QFETCH(QByteArray, expected);
    FlakyServer server;
    server.setResource("/clip.mp4", m_clip);
    server.setPage("/soft/513.htm", mediaPage(behaviour));
    LoadRecovery::Options options = quickOptions();
    options.watchMedia = true;
    RecoveringView view(options);
    QVERIFY(view.loadAndWait(server.url("/soft/513.htm")));
    QTest::qWait(9000);  // two seconds of video, then thrice the stall window
    // The page did what the row says: it is no video that never played.
    bool checked = false;
    view.page()->runJavaScript(QString::fromLatin1(expected), [&](const QVariant& value) { checked = value.toBool(); });
    QTRY_VERIFY(checked);
    QCOMPARE(view.reloads(), QList<Reason>());
    QCOMPARE(server.count("GET /soft/513.htm"), 1);
}

// A page with a video that plays on and, beside it, a frame of another site whose video stands
// still after two seconds; which of the two is the larger decides whether the channel is reloaded.
void LoadRecoveryTest::onlyTheMainVideo_reloadsTheChannelWhenItStalls_data()
{
    QTest::addColumn<QByteArray>("playingSize");
    QTest::addColumn<QByteArray>("stalledFrameSize");
    QTest::addColumn<bool>("reloaded");
    QTest::newRow("a still video in a small frame beside the playing channel")
        << QByteArray("width:640px;height:360px") << QByteArray("width:160px;height:90px") << false;
    QTest::newRow("the channel's own video, in a large frame, stands still")
        << QByteArray("width:160px;height:90px") << QByteArray("width:640px;height:360px") << true;
}

void LoadRecoveryTest::onlyTheMainVideo_reloadsTheChannelWhenItStalls()
{
    QFETCH(QByteArray, playingSize);
    QFETCH(QByteArray, stalledFrameSize);
    QFETCH(bool, reloaded);
    FlakyServer server, otherSite;
    server.setResource("/loop.mp4", m_loop);
    otherSite.setResource("/clip.mp4", m_clip);
    otherSite.setPage("/player.htm", mediaPage("setInterval(() => parent.postMessage({time: v.currentTime, paused: "
                                               "v.paused}, '*'), 200);"));
    server.setPage("/soft/513.htm",
                   "<!doctype html><title>channel</title><style>body{margin:0}</style>"
                   "<video id=playing src=/loop.mp4 loop muted autoplay style=\"display:block;" +
                       playingSize + "\"></video><iframe src=\"" + otherSite.url("/player.htm").toEncoded() +
                       "\" style=\"border:0;" + stalledFrameSize +
                       "\"></iframe><script>addEventListener('message', e => { window.frameVideo = "
                       "e.data; });</script>");
    LoadRecovery::Options options = quickOptions();
    options.watchMedia = true;
    RecoveringView view(options);
    view.resize(800, 600);
    QVERIFY(view.loadAndWait(server.url("/soft/513.htm")));

    if (reloaded) {
        QTRY_COMPARE_WITH_TIMEOUT(server.count("GET /soft/513.htm"), 2, kTimeout);
        QCOMPARE(view.reloads().first(), Reason::MediaStalled);
        return;
    }
    QTest::qWait(10000);  // two seconds of video, then more than twice the stall window
    // The frame's video did stand still at its end, neither paused nor ended, and the channel's played on.
    bool checked = false;
    view.page()->runJavaScript(QStringLiteral("!document.getElementById('playing').paused && "
                                              "document.getElementById('playing').currentTime > 0 && "
                                              "!window.frameVideo.paused && window.frameVideo.time > 1.5"),
                               [&](const QVariant& value) { checked = value.toBool(); });
    QTRY_VERIFY(checked);
    QCOMPARE(otherSite.count("GET /player.htm"), 1);
    QCOMPARE(view.reloads(), QList<Reason>());
    QCOMPARE(server.count("GET /soft/513.htm"), 1);
}

// Each answered probe may bring the reload forward once in a step of the backoff, not once a probe:
// between two answered probes' reloads there is always the step's own.
void LoadRecoveryTest::aSiteWhoseHeadWorksWhileItsGetFails_isReloadedOnlyAsTheBackoffAllows()
{
    FlakyServer server;
    server.setMode(FlakyServer::Mode::ResettingGets);
    RecoveringView view(quickOptions({200, 200, 4000}));
    view.loadAndWait(server.url("/soft/513.htm"));
    QTRY_VERIFY_WITH_TIMEOUT(view.reloads().count(Reason::SiteAnswered) >= 2, kTimeout);
    QTest::qWait(6000);

    const QList<Reason> reloads = view.reloads();
    QVERIFY(server.count("HEAD /soft/513.htm") >= 2);
    for (qsizetype i = 1; i < reloads.size(); ++i)
        QVERIFY2(
            !(reloads.at(i) == Reason::SiteAnswered && reloads.at(i - 1) == Reason::SiteAnswered),
            qPrintable(QStringLiteral("reload %1 of %2 came for an answered probe again").arg(i).arg(reloads.size())));
    QVERIFY(view.recovery()->isRetrying());
}

// A channel whose video stood still is reloaded; then either it plays on for a while, or it goes
// by itself to another page (an off-air page without media). Either way the recovery is over: the
// backoff is back at its start, and nothing more is reloaded.
void LoadRecoveryTest::afterAStallsReload_theRecoveryEnds_data()
{
    QTest::addColumn<QByteArray>("afterTheReload");
    QTest::addColumn<QByteArray>("shownAtTheEnd");
    // Fed again each time it has stood still for a second: short of the stall window.
    QTest::newRow("it plays on for a while")
        << QByteArray(
               "let last = -1, since = 0; setInterval(() => { if (!window.more) return;"
               " if (v.currentTime !== last) { last = v.currentTime; since = Date.now(); }"
               " else if (Date.now() - since > 1000) { window.more(); since = Date.now(); } }, 200);")
        << QByteArray("/soft/513.htm");
    QTest::newRow("it goes by itself to a page without media")
        << QByteArray("setTimeout(() => { location.href = '/soft/offair.htm'; }, 1500);")
        << QByteArray("/soft/offair.htm");
}

void LoadRecoveryTest::afterAStallsReload_theRecoveryEnds()
{
    QFETCH(QByteArray, afterTheReload);
    QFETCH(QByteArray, shownAtTheEnd);
    FlakyServer server;
    server.setResource("/clip.mp4", m_clip);
    server.setPage("/soft/513.htm", mediaPage("if (sessionStorage.getItem('reloaded')) { " + afterTheReload +
                                              " } sessionStorage.setItem('reloaded', '1');"));
    server.setPage("/soft/offair.htm", "<!doctype html><title>off air</title><p>back soon");
    LoadRecovery::Options options = quickOptions({20000});
    options.watchMedia = true;
    options.steadyPlaybackMs = 4000;
    RecoveringView view(options);
    QVERIFY(view.loadAndWait(server.url("/soft/513.htm")));
    QTRY_COMPARE_WITH_TIMEOUT(server.count("GET /soft/513.htm"), 2, kTimeout);
    QCOMPARE(view.reloads(), QList<Reason>{Reason::MediaStalled});

    QTRY_COMPARE_WITH_TIMEOUT(view.page()->url().path().toLatin1(), shownAtTheEnd, kTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(view.recovery()->schedule().attempts(), 0, kTimeout);
    QCOMPARE(view.recovery()->state(), LoadRecovery::State::Idle);
    QVERIFY(!view.recovery()->schedule().isReloadPending());
    // Longer than the stall window and the wait for playback after a reload together.
    QTest::qWait(options.stallWindowMs + options.playbackGraceMs + 2000);
    QCOMPARE(view.reloads(), QList<Reason>{Reason::MediaStalled});
    QCOMPARE(server.count("GET /soft/513.htm"), 2);
}

// After a stall's reload the channel stands still again, and before the next reload is due it plays
// on by itself: that reload is not made, and the backoff keeps the step the first stall reached.
void LoadRecoveryTest::aVideoThatPlaysAgainBeforeItsReloadIsDue_isNotReloaded()
{
    FlakyServer server;
    server.setResource("/clip.mp4", m_clip);
    // Once reloaded, its video is fed again (once) when it has stood still for four seconds: after
    // the stall window, well before the backoff's six.
    server.setPage("/soft/513.htm",
                   mediaPage("if (sessionStorage.getItem('reloaded')) { let last = -1, since = 0, fed = false;"
                             " setInterval(() => { if (!window.more || fed) return;"
                             " if (v.currentTime !== last) { last = v.currentTime; since = Date.now(); }"
                             " else if (Date.now() - since > 4000) { window.more(); fed = true; } }, 100); }"
                             " sessionStorage.setItem('reloaded', '1');"));
    LoadRecovery::Options options = quickOptions({6000});
    options.watchMedia = true;
    options.stallWindowMs = 2000;
    options.playbackGraceMs = 20000;
    options.steadyPlaybackMs = 60000;
    RecoveringView view(options);
    QVERIFY(view.loadAndWait(server.url("/soft/513.htm")));
    QTRY_COMPARE_WITH_TIMEOUT(server.count("GET /soft/513.htm"), 2, kTimeout);  // the first stall: at once
    // The second stall: its reload waits for the backoff.
    QTRY_VERIFY_WITH_TIMEOUT(view.recovery()->state() == LoadRecovery::State::RecoveringStall &&
                                 view.recovery()->schedule().isReloadPending(),
                             kTimeout);
    QCOMPARE(view.recovery()->schedule().attempts(), 2);

    QTRY_COMPARE_WITH_TIMEOUT(view.recovery()->state(), LoadRecovery::State::WaitingForPlayback, kTimeout);
    QVERIFY(!view.recovery()->schedule().isReloadPending());
    QCOMPARE(view.recovery()->schedule().attempts(), 1);
    // Past the time the reload was due.
    QTest::qWait(6000);
    QCOMPARE(server.count("GET /soft/513.htm"), 2);
    QCOMPARE(view.reloads(), QList<Reason>{Reason::MediaStalled});
    bool fedAndPlayed = false;
    view.page()->runJavaScript(QStringLiteral("v.currentTime > 3"),
                               [&](const QVariant& value) { fedAndPlayed = value.toBool(); });
    QTRY_VERIFY(fedAndPlayed);
}

TIVORA_TEST_MAIN(LoadRecoveryTest)
#include "tst_load_recovery.moc"
