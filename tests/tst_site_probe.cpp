// SPDX-License-Identifier: MIT
// The probe of a site that failed: one HEAD request, its answer's status line and no more, within
// a time limit, the way the engine's requests go (its proxy switches, or the application's proxy).
#include "web/site_probe.h"

#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QPointer>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <optional>

using tivora::web::SiteProbe;

namespace {

// Milliseconds. The waits end as soon as their condition holds, so only a failing test takes this
// long.
constexpr int kTimeout = 20000;

// A site (or a proxy) on 127.0.0.1 that records each request's first line and answers with the
// given pieces, one write each, or with a status line that never ends.
class ScriptedSite final : public QObject {
public:
    ScriptedSite()
    {
        // Connected before listen(), so no connection can come in unheard. Port 0 lets the system
        // pick a free port, which url() and port() read back, so tests running side by side do not
        // collide.
        connect(&m_server, &QTcpServer::newConnection, this, &ScriptedSite::onNewConnection);
        if (!m_server.listen(QHostAddress::LocalHost, 0))
            qFatal("ScriptedSite: cannot listen on 127.0.0.1");
    }

    // The way of answering must be chosen before the probe starts. An empty list is allowed and
    // means that the connection is closed after the request without a byte in reply.
    void answer(QList<QByteArray> pieces) { m_pieces = std::move(pieces); }
    void answerEndlessly() { m_endless = true; }
    void answerNothing() { m_silent = true; }

    QUrl url(const QByteArray& target) const
    {
        // The target goes in last because arg() looks for place markers in the text it is called
        // on. Put in first, a percent sign with a digit in the target could be taken for the
        // port's marker.
        return QUrl(
            QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(QString::fromLatin1(target)));
    }
    quint16 port() const { return m_server.serverPort(); }
    const QList<QByteArray>& requestLines() const { return m_requestLines; }
    int connections() const { return m_connections; }
    bool clientClosed() const { return m_clientClosed; }
    qint64 written() const { return m_written; }

private:
    void onNewConnection()
    {
        // One signal may stand for several waiting connections, so the queue is emptied each time.
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            ++m_connections;
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                // This is set whichever end closes. It tells of the client only when the site
                // itself does not hang up, as with answerEndlessly() and answerNothing().
                m_clientClosed = true;
                // The socket is still emitting its signal here, so it is deleted later from the
                // event loop and not at once.
                socket->deleteLater();
            });
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        }
    }

    void onReadyRead(QTcpSocket* socket)
    {
        m_buffer += socket->readAll();
        // A request may arrive in several reads. Only the blank line that ends its headers makes
        // it complete, and until then nothing is recorded or answered. The buffer belongs to the
        // site, not to a socket, so requests are expected one after another.
        if (!m_buffer.contains("\r\n\r\n"))
            return;
        m_requestLines.append(m_buffer.left(m_buffer.indexOf("\r\n")));
        m_buffer.clear();
        // The request is recorded before this return, so a test can tell a silent site from one
        // that was not asked.
        if (m_silent)
            return;
        if (m_endless) {
            socket->write("HTTP/1.1 200 ");
            // write() only queues bytes, so without the 65536 limit this loop would not give the
            // event loop a turn. The 13 bytes of the status line and sixteen blocks make 65549 and
            // stop it; bytesWritten then calls it again as the queue drains. The state check ends
            // the writing once the client has gone.
            const auto more = [this, socket] {
                while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < 65536)
                    m_written += socket->write(QByteArray(4096, 'x'));
            };
            connect(socket, &QTcpSocket::bytesWritten, this, more);
            more();
            return;
        }
        writePieces(socket, 0);
    }

    // One piece every 20 ms, so that each arrives in a read of its own at the other end.
    void writePieces(QPointer<QTcpSocket> socket, qsizetype next)
    {
        // The socket may have been closed and deleted during the 20 ms between pieces. The
        // QPointer is null then, where a plain pointer would dangle.
        if (!socket)
            return;
        if (next >= m_pieces.size()) {
            // Closing waits for queued bytes to go out, so the last piece is not cut off. With no
            // pieces at all this is reached on the first call.
            socket->disconnectFromHost();
            return;
        }
        socket->write(m_pieces.at(next));
        // With this object as the timer's context, a pending call is dropped if the site is
        // destroyed first.
        QTimer::singleShot(20, this, [this, socket, next] { writePieces(socket, next + 1); });
    }

    QTcpServer m_server;
    QList<QByteArray> m_pieces;
    QList<QByteArray> m_requestLines;
    QByteArray m_buffer;
    bool m_endless = false;
    bool m_silent = false;
    int m_connections = 0;
    bool m_clientClosed = false;
    qint64 m_written = 0;
};

struct Outcome {
    // -1 means that no report came. It differs from 0, which the probe itself reports when it has
    // no status to give.
    int status = -1;
    bool connected = false;
    // Counted rather than flagged, so that a second report from the same probe shows up as 2.
    int reports = 0;
};

// Runs one probe to its end.
Outcome probe(const QUrl& url, SiteProbe::Kind kind = SiteProbe::Kind::Request, int timeoutMs = 600000)
{
    Outcome outcome;
    // Declared after outcome and so destroyed before it. The callback holds a reference to
    // outcome, which must outlast the probe handed to this owner.
    QObject owner;
    new SiteProbe(
        url, kind, timeoutMs,
        [&outcome](int status, bool connected) {
            outcome.status = status;
            outcome.connected = connected;
            ++outcome.reports;
        },
        &owner);
    // The default limit given to the probe is 600000 ms, far beyond this wait of 20000 ms. A
    // result therefore cannot come from the probe's time running out unless a test passes a
    // shorter limit. If nothing is reported, the caller sees 0 reports and a status of -1.
    if (!QTest::qWaitFor([&] { return outcome.reports > 0; }, kTimeout))
        return outcome;
    QTest::qWait(100);  // nothing more is reported
    return outcome;
}

// A proxy factory of the application's that sends every web address through one proxy.
class OneProxyFactory final : public QNetworkProxyFactory {
public:
    explicit OneProxyFactory(quint16 port) : m_port(port) {}
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery&) override
    {
        // The query is not looked at, so loopback and outside addresses get the same proxy.
        return {QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), m_port)};
    }

private:
    quint16 m_port;
};

// An HTTP proxy on 127.0.0.1 that answers every request of its own (a CONNECT, or a request for a
// whole address) with the given status line; after a 2xx to a CONNECT it plays the site at the
// other end of the tunnel, which answers a HEAD with `siteStatus`.
class ScriptedProxy final : public QObject {
public:
    // The answer is a status line, with further header lines if wanted, but without a closing line
    // break: onReadyRead() adds that together with the end of the headers.
    ScriptedProxy(QByteArray proxyAnswer, int siteStatus)
        : m_proxyAnswer(std::move(proxyAnswer)), m_siteStatus(siteStatus)
    {
        // What belongs to one connection, its unread bytes and whether it is a tunnel, is kept in
        // properties of its socket. Several connections can then be open without mixing.
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                ++m_connections;
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
            }
        });
        if (!m_server.listen(QHostAddress::LocalHost, 0))
            qFatal("ScriptedProxy: cannot listen on 127.0.0.1");
    }

    quint16 port() const { return m_server.serverPort(); }
    int connections() const { return m_connections; }
    // The first lines of what was asked of the proxy, and of what reached the site through it.
    const QList<QByteArray>& proxyRequests() const { return m_proxyRequests; }
    const QList<QByteArray>& siteRequests() const { return m_siteRequests; }

private:
    void onReadyRead(QTcpSocket* socket)
    {
        // Reading a property that was not set gives an empty array, so the first read needs no
        // special case.
        QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0) {
            socket->setProperty("buffer", buffer);
            return;
        }
        // The 4 skips the blank line's "\r\n\r\n". Bytes that came after it belong to the next
        // request on this socket and are kept for it.
        socket->setProperty("buffer", buffer.mid(end + 4));
        const QByteArray line = buffer.left(buffer.indexOf("\r\n"));
        // On a tunnel the same socket carries the words meant for the site, so the request goes to
        // the other list and is answered with the site's status.
        if (socket->property("tunnel").toBool()) {
            m_siteRequests.append(line);
            socket->write("HTTP/1.1 " + QByteArray::number(m_siteStatus) + " Site\r\nContent-Length: 0\r\n\r\n");
            socket->disconnectFromHost();
            return;
        }
        m_proxyRequests.append(line);
        socket->write(m_proxyAnswer + "\r\nContent-Length: 0\r\n\r\n");
        // Only a CONNECT answered with a 2xx turns the socket into a tunnel. After a 407 or 403,
        // or for a request that is no CONNECT, the proxy hangs up, and siteRequests() gains
        // nothing.
        if (line.startsWith("CONNECT ") && m_proxyAnswer.startsWith("HTTP/1.1 2"))
            socket->setProperty("tunnel", true);
        else
            socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QByteArray m_proxyAnswer;
    int m_siteStatus;
    int m_connections = 0;
    QList<QByteArray> m_proxyRequests;
    QList<QByteArray> m_siteRequests;
};

// The engine's switches, set for one test as the program would find them, and put back after it.
class EngineSwitches final {
public:
    // The old state is read in the initializers, before the body overwrites it. Keep it that way,
    // or the destructor would put back the test's own values.
    explicit EngineSwitches(const QByteArray& switches)
        : m_wasSet(qEnvironmentVariableIsSet(kVariable)),
          m_before(qgetenv(kVariable)),
          m_usedSystemProxies(QNetworkProxyFactory::usesSystemConfiguration())
    {
        qputenv(kVariable, switches);
        // The engine reads its proxy switches while Qt Network follows the system, Qt's default.
        QNetworkProxyFactory::setUseSystemConfiguration(true);
    }
    ~EngineSwitches()
    {
        // qgetenv() gives an empty array both for a variable that is unset and for one that is
        // empty. The flag tells them apart, so an unset variable is removed again and not left
        // behind empty.
        if (m_wasSet)
            qputenv(kVariable, m_before);
        else
            qunsetenv(kVariable);
        QNetworkProxyFactory::setUseSystemConfiguration(m_usedSystemProxies);
    }
    // A copy would put the environment back a second time, possibly in the middle of another test.
    Q_DISABLE_COPY_MOVE(EngineSwitches)

private:
    // Qt WebEngine takes additional Chromium command-line switches from this variable.
    static constexpr char kVariable[] = "QTWEBENGINE_CHROMIUM_FLAGS";
    bool m_wasSet;
    QByteArray m_before;
    bool m_usedSystemProxies;
};

// Turns a route into text so that the data rows can state what they expect in a few words. An
// empty optional means that the engine's way cannot be followed, which differs from "direct", a
// route without a proxy.
QString describe(const std::optional<QNetworkProxy>& route)
{
    if (!route)
        return QStringLiteral("no probe");
    switch (route->type()) {
    case QNetworkProxy::NoProxy:
        return QStringLiteral("direct");
    // The switches decide nothing here, and the choice is left to what Qt Network is set to use.
    case QNetworkProxy::DefaultProxy:
        return QStringLiteral("Qt's settings");
    case QNetworkProxy::HttpProxy:
        return QStringLiteral("http %1:%2").arg(route->hostName()).arg(route->port());
    case QNetworkProxy::Socks5Proxy:
        return QStringLiteral("socks5 %1:%2").arg(route->hostName()).arg(route->port());
    default:
        return QStringLiteral("other");
    }
}

}  // namespace

class SiteProbeTest final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theStatusLine_isReadAsItArrives_data();
    void theStatusLine_isReadAsItArrives();
    void aStatusLineThatNeverEnds_failsTheProbeAfterAKilobyte();
    void aSiteThatSaysNothing_failsTheProbeAtTheTimeLimit();
    void aProxy_carriesTheProbeThroughATunnel_andOnlyTheSitesAnswerCounts_data();
    void aProxy_carriesTheProbeThroughATunnel_andOnlyTheSitesAnswerCounts();
    void theEnginesProxySwitches_areReadAsTheEngineReadsThem_data();
    void theEnginesProxySwitches_areReadAsTheEngineReadsThem();
    void whereAScriptChoosesTheProxy_noProbeIsMade_data();
    void whereAScriptChoosesTheProxy_noProbeIsMade();
    void aConnectionCheck_sendsNothing_data();
    void aConnectionCheck_sendsNothing();
};

void SiteProbeTest::theStatusLine_isReadAsItArrives_data()
{
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<int>("status");
    QTest::newRow("200 in one piece") << QList<QByteArray>{"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"} << 200;
    QTest::newRow("503 of HTTP/1.0") << QList<QByteArray>{"HTTP/1.0 503 Service Unavailable\r\n\r\n"} << 503;
    // The cuts fall inside the protocol name, inside the status number and between the carriage
    // return and the newline, so a reader that looks at each piece alone would fail.
    QTest::newRow("a line in pieces") << QList<QByteArray>{"HTT", "P/1.1 2", "04 No Content\r", "\n\r\n"} << 204;
    QTest::newRow("a line ended by a bare newline") << QList<QByteArray>{"HTTP/1.1 301 Moved\n\n"} << 301;
    // "HTTP/1.1 200 " is 13 bytes, which makes 913 before the line ends, below 1024.
    QTest::newRow("a long reason, within a kilobyte")
        << QList<QByteArray>{"HTTP/1.1 200 " + QByteArray(900, 'o') + "\r\n\r\n"} << 200;
    // The first piece leaves the line at 613 bytes and the second brings it to 1213 before its
    // end. The status has long been readable by then, yet the overlong line counts as a failure.
    QTest::newRow("a reason beyond a kilobyte")
        << QList<QByteArray>{"HTTP/1.1 200 " + QByteArray(600, 'o'), QByteArray(600, 'o') + "\r\n\r\n"} << 0;
    QTest::newRow("no HTTP") << QList<QByteArray>{"SSH-2.0-OpenSSH\r\n"} << 0;
    // A reader that took the first three digits would report 200 here. The number must be exactly
    // three digits long.
    QTest::newRow("no status") << QList<QByteArray>{"HTTP/1.1 2000 Two thousand\r\n\r\n"} << 0;
    QTest::newRow("closed unanswered") << QList<QByteArray>{} << 0;
}

void SiteProbeTest::theStatusLine_isReadAsItArrives()
{
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(int, status);
    ScriptedSite site;
    site.answer(pieces);

    // "%u4EA4" is no valid percent escape, so QUrl encodes its percent sign as %25. The request
    // line below must carry that form, with the query kept.
    const Outcome outcome = probe(site.url("/soft/513.htm?a=1&b=%u4EA4"));

    QCOMPARE(outcome.reports, 1);
    QCOMPARE(outcome.status, status);
    // Holds for the rows with status 0 as well: the site was reached, even if its answer could not
    // be used.
    QVERIFY(outcome.connected);
    // Comparing the whole list also shows that there was one request only, with no second try
    // after a bad answer.
    QCOMPARE(site.requestLines(), QList<QByteArray>{"HEAD /soft/513.htm?a=1&b=%25u4EA4 HTTP/1.1"});
}

// A site that answers with bytes that never end its status line: the probe gives up after a
// kilobyte and closes the connection, long before its time is up, holding no more than that.
void SiteProbeTest::aStatusLineThatNeverEnds_failsTheProbeAfterAKilobyte()
{
    ScriptedSite site;
    site.answerEndlessly();

    const Outcome outcome = probe(site.url("/soft/513.htm"));

    QCOMPARE(outcome.reports, 1);
    QCOMPARE(outcome.status, 0);
    QVERIFY(outcome.connected);
    // The site hears of the closing through the event loop, perhaps after the report, so this
    // waits for it and does not check just once.
    QTRY_VERIFY_WITH_TIMEOUT(site.clientClosed(), kTimeout);
    QCOMPARE(site.connections(), 1);
}

void SiteProbeTest::aSiteThatSaysNothing_failsTheProbeAtTheTimeLimit()
{
    ScriptedSite site;
    site.answerNothing();

    // The limit of 500 ms is well inside the helper's wait of 20 seconds, so here the time limit
    // is what ends the probe.
    const Outcome outcome = probe(site.url("/soft/513.htm"), SiteProbe::Kind::Request, 500);

    QCOMPARE(outcome.reports, 1);
    QCOMPARE(outcome.status, 0);
    // A silent site still counts as connected, which tells it apart from one that cannot be
    // reached.
    QVERIFY(outcome.connected);
    QCOMPARE(site.requestLines().size(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(site.clientClosed(), kTimeout);
}

void SiteProbeTest::aProxy_carriesTheProbeThroughATunnel_andOnlyTheSitesAnswerCounts_data()
{
    QTest::addColumn<QByteArray>("givenBy");  // engine switches (%1: the proxy's port), or the application's
    QTest::addColumn<QByteArray>("proxyAnswer");
    QTest::addColumn<int>("status");
    const QByteArray tunnel = "HTTP/1.1 200 Connection established";
    // Two header lines in one value. The last has no line break, since ScriptedProxy appends it.
    const QByteArray credentials =
        "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"p\"";
    const QByteArray filter = "HTTP/1.1 403 Forbidden";
    QTest::newRow("engine switch, http://host:port")
        << QByteArray("--proxy-server=http://127.0.0.1:%1") << tunnel << 204;
    // The entry for https points to another port, so 204 can come back only if the entry for http
    // is picked for the http address. The quotes keep the list together as one switch.
    QTest::newRow("engine switch, a list for http: beside https's")
        << QByteArray("--disable-gpu --proxy-server=\"https=127.0.0.1:9;http=127.0.0.1:%1\"") << tunnel << 204;
    QTest::newRow("engine switch, the proxy wants credentials")
        << QByteArray("--proxy-server=127.0.0.1:%1") << credentials << 0;
    QTest::newRow("engine switch, a filter refuses") << QByteArray("--proxy-server=127.0.0.1:%1") << filter << 0;
    // This text is no switch: the test compares it to choose how the proxy is installed.
    QTest::newRow("the application proxy") << QByteArray("application proxy") << tunnel << 204;
    QTest::newRow("the application proxy wants credentials") << QByteArray("application proxy") << credentials << 0;
    QTest::newRow("the application's proxy factory, a filter refuses")
        << QByteArray("application proxy factory") << filter << 0;
    QTest::newRow("the application's proxy factory") << QByteArray("application proxy factory") << tunnel << 204;
}

// Whatever the proxy says itself is no word of the site's: only the status inside the tunnel counts.
void SiteProbeTest::aProxy_carriesTheProbeThroughATunnel_andOnlyTheSitesAnswerCounts()
{
    QFETCH(QByteArray, givenBy);
    QFETCH(QByteArray, proxyAnswer);
    QFETCH(int, status);
    // The site's 204 differs from the proxy's 200 on purpose. A probe that took the proxy's answer
    // for the site's would report 200 and fail the row.
    ScriptedProxy proxy(proxyAnswer, 204);
    // Filled only for the rows that use switches, but declared out here so that the setting lasts
    // until the test ends.
    std::optional<EngineSwitches> switches;
    if (givenBy == "application proxy factory")
        QNetworkProxyFactory::setApplicationProxyFactory(new OneProxyFactory(proxy.port()));
    else if (givenBy == "application proxy")
        QNetworkProxy::setApplicationProxy(
            QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), proxy.port()));
    else
        switches.emplace(givenBy.replace("%1", QByteArray::number(proxy.port())));
    // Runs on every way out, including a failed check, so the next row does not inherit this
    // proxy. Locals are destroyed in reverse order, so this comes before EngineSwitches puts back
    // its own setting. The factory belongs to Qt once installed, and passing a null pointer
    // removes it.
    const auto restore = qScopeGuard([] {
        QNetworkProxyFactory::setApplicationProxyFactory(nullptr);
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    });

    // A name that resolves nowhere: only the proxy can reach it.
    const Outcome outcome = probe(QUrl(QStringLiteral("http://portal.invalid:8731/soft/513.htm?id=1")));

    QCOMPARE(outcome.reports, 1);
    QCOMPARE(outcome.status, status);
    // Reaching the proxy is not enough to count as connected. With a 407 or 403 the site itself
    // was not reached, so this must be false.
    QCOMPARE(outcome.connected, status != 0);
    // Even a plain http address is asked for with CONNECT, and the host name goes to the proxy as
    // it stands, without being resolved here.
    QCOMPARE(proxy.proxyRequests(), QList<QByteArray>{"CONNECT portal.invalid:8731 HTTP/1.1"});
    QCOMPARE(proxy.siteRequests(),
             status ? QList<QByteArray>{"HEAD /soft/513.htm?id=1 HTTP/1.1"} : QList<QByteArray>{});
}

void SiteProbeTest::theEnginesProxySwitches_areReadAsTheEngineReadsThem_data()
{
    QTest::addColumn<QString>("switches");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("route");
    const QString site = QStringLiteral("http://tv.example/513.htm");
    const QString secureSite = QStringLiteral("https://tv.example/513.htm");
    QTest::newRow("no proxy switch") << QStringLiteral("--disable-gpu") << site << QStringLiteral("Qt's settings");
    QTest::newRow("host:port") << QStringLiteral("--proxy-server=p.lan:3128") << site
                               << QStringLiteral("http p.lan:3128");
    // With no port given, the proxy's scheme decides: 80 for http, although the page is https, and
    // 1080 for socks5 in the next row.
    QTest::newRow("http:// without a port")
        << QStringLiteral("--proxy-server=http://p.lan") << secureSite << QStringLiteral("http p.lan:80");
    QTest::newRow("socks5://") << QStringLiteral("--proxy-server=socks5://s.lan") << site
                               << QStringLiteral("socks5 s.lan:1080");
    QTest::newRow("a list: the first one")
        << QStringLiteral("--proxy-server=first.lan:1,second.lan:2") << site << QStringLiteral("http first.lan:1");
    // One dash is accepted as well as two, and the later switch replaces the earlier one.
    QTest::newRow("the last switch counts")
        << QStringLiteral("--proxy-server=a.lan:1 -proxy-server=b.lan:2") << site << QStringLiteral("http b.lan:2");
    const QString byScheme = QStringLiteral("--proxy-server=http=web.lan:8080;https=secure.lan:8443");
    QTest::newRow("by scheme, http") << byScheme << site << QStringLiteral("http web.lan:8080");
    QTest::newRow("by scheme, https") << byScheme << secureSite << QStringLiteral("http secure.lan:8443");
    // The list has no entry for http, so the socks entry takes the address. Without such an entry,
    // as in the next row, the address goes direct and does not borrow the https proxy.
    QTest::newRow("by scheme, socks for the rest")
        << QStringLiteral("--proxy-server=https=secure.lan:8443;socks=socks5://s.lan:1081") << site
        << QStringLiteral("socks5 s.lan:1081");
    QTest::newRow("by scheme, none for this one")
        << QStringLiteral("--proxy-server=https=secure.lan:8443") << site << QStringLiteral("direct");
    QTest::newRow("direct://") << QStringLiteral("--proxy-server=direct://") << site << QStringLiteral("direct");
    // QNetworkProxy has no type for a proxy spoken to over TLS, nor for SOCKS4 in the next row, so
    // neither route can be expressed.
    QTest::newRow("an HTTPS proxy") << QStringLiteral("--proxy-server=https://p.lan:443") << site
                                    << QStringLiteral("no probe");
    QTest::newRow("a SOCKS4 proxy") << QStringLiteral("--proxy-server=socks=s.lan") << site
                                    << QStringLiteral("no probe");
    QTest::newRow("a PAC script") << QStringLiteral("--proxy-pac-url=http://wpad.lan/proxy.pac") << site
                                  << QStringLiteral("no probe");
    QTest::newRow("auto-detection") << QStringLiteral("--proxy-auto-detect") << site << QStringLiteral("no probe");
    // The kind of switch decides here, not its place: the script wins over a fixed server, and in
    // the next row --no-proxy-server wins over both.
    QTest::newRow("a PAC script before a server")
        << QStringLiteral("--proxy-server=p.lan:3128 --proxy-pac-url=http://wpad.lan/proxy.pac") << site
        << QStringLiteral("no probe");
    QTest::newRow("no proxy before everything")
        << QStringLiteral("--proxy-server=p.lan:3128 --proxy-auto-detect --no-proxy-server") << site
        << QStringLiteral("direct");
    const QString bypass =
        QStringLiteral("--proxy-server=p.lan:3128 --proxy-bypass-list=*.internal.lan;<local>,10.0.0.0/8");
    QTest::newRow("bypassed: a pattern") << bypass << QStringLiteral("http://tv.internal.lan/")
                                         << QStringLiteral("direct");
    QTest::newRow("bypassed: a plain name") << bypass << QStringLiteral("http://intranet/") << QStringLiteral("direct");
    QTest::newRow("bypassed: a range") << bypass << QStringLiteral("http://10.1.2.3/") << QStringLiteral("direct");
    QTest::newRow("not bypassed") << bypass << site << QStringLiteral("http p.lan:3128");
    // No bypass list is given, so the exception for loopback applies by itself. The <-loopback>
    // entry in the next row takes it away.
    QTest::newRow("loopback goes direct") << QStringLiteral("--proxy-server=p.lan:3128")
                                          << QStringLiteral("http://127.0.0.1:8731/") << QStringLiteral("direct");
    QTest::newRow("loopback through the proxy when asked")
        << QStringLiteral("--proxy-server=p.lan:3128 --proxy-bypass-list=<-loopback>")
        << QStringLiteral("http://127.0.0.1:8731/") << QStringLiteral("http p.lan:3128");
}

void SiteProbeTest::theEnginesProxySwitches_areReadAsTheEngineReadsThem()
{
    QFETCH(QString, switches);
    QFETCH(QString, url);
    QFETCH(QString, route);
    // splitCommand() cuts the row's text into separate arguments at the spaces, the form in which
    // engineRouteTo() takes them.
    QCOMPARE(describe(tivora::web::engineRouteTo(QUrl(url), QProcess::splitCommand(switches))), route);
}

void SiteProbeTest::whereAScriptChoosesTheProxy_noProbeIsMade_data()
{
    QTest::addColumn<QByteArray>("switches");  // %1: the port of a proxy that would answer
    QTest::newRow("a PAC script") << QByteArray("--proxy-pac-url=http://127.0.0.1:%1/proxy.pac");
    QTest::newRow("auto-detection") << QByteArray("--proxy-auto-detect");
    QTest::newRow("an HTTPS proxy, loopback included")
        << QByteArray("--proxy-server=https://127.0.0.1:%1 --proxy-bypass-list=<-loopback>");
}

// The probe would not go the way the page goes: none is made, and nothing is asked of anyone.
void SiteProbeTest::whereAScriptChoosesTheProxy_noProbeIsMade()
{
    QFETCH(QByteArray, switches);
    ScriptedSite site;
    // Both the site and the proxy stand ready with a good answer, so a probe made by mistake would
    // be seen in the status and in the connection counts.
    site.answer({"HTTP/1.1 200 OK\r\n\r\n"});
    ScriptedProxy proxy("HTTP/1.1 200 Connection established", 200);
    // A named object, so the switches stay set for both the isPossible() check and the probe
    // below.
    const EngineSwitches set(switches.replace("%1", QByteArray::number(proxy.port())));
    const QUrl url = site.url("/soft/513.htm");
    QVERIFY(!SiteProbe::isPossible(url));

    const Outcome outcome = probe(url);

    // A probe that cannot be made still reports once, with status 0 and not connected, so its
    // caller is not left waiting.
    QCOMPARE(outcome.reports, 1);
    QCOMPARE(outcome.status, 0);
    QVERIFY(!outcome.connected);
    // Gives a late connection time to arrive; counted at once, it could be missed.
    QTest::qWait(200);
    QCOMPARE(site.connections(), 0);
    QCOMPARE(proxy.connections(), 0);
}

void SiteProbeTest::aConnectionCheck_sendsNothing_data()
{
    QTest::addColumn<bool>("listening");
    QTest::newRow("a site that takes connections") << true;
    QTest::newRow("a site that refuses them") << false;
}

void SiteProbeTest::aConnectionCheck_sendsNothing()
{
    QFETCH(bool, listening);
    ScriptedSite site;
    site.answer({"HTTP/1.1 200 OK\r\n\r\n"});
    QUrl url = site.url("/soft/513.htm");
    // The server takes a free port and gives it up at the end of this block. The address then
    // names a port where nothing listens, and the connection is refused.
    if (!listening) {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        url.setPort(closed.serverPort());
    }

    const Outcome outcome = probe(url, SiteProbe::Kind::ConnectOnly);

    QCOMPARE(outcome.reports, 1);
    // The status is 0 in both rows because nothing is asked, so only the connected flag carries
    // the result of this kind of probe.
    QCOMPARE(outcome.status, 0);
    QCOMPARE(outcome.connected, listening);
    QTest::qWait(200);
    QCOMPARE(site.requestLines(), QList<QByteArray>{});
}

QTEST_GUILESS_MAIN(SiteProbeTest)
#include "tst_site_probe.moc"
