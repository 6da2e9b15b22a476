// SPDX-License-Identifier: MIT
// The probe of a site that failed: one HEAD request, its answer's status line and no more, within
// a time limit, through the application's proxy.
#include "web/site_probe.h"

#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <optional>

using tivora::web::SiteProbe;

namespace {

constexpr int kTimeout = 20000;

// A site (or a proxy) on 127.0.0.1 that records each request's first line and answers with the
// given pieces, one write each, or with a status line that never ends.
class ScriptedSite final : public QObject {
public:
    ScriptedSite()
    {
        connect(&m_server, &QTcpServer::newConnection, this, &ScriptedSite::onNewConnection);
        if (!m_server.listen(QHostAddress::LocalHost, 0))
            qFatal("ScriptedSite: cannot listen on 127.0.0.1");
    }

    void answer(QList<QByteArray> pieces) { m_pieces = std::move(pieces); }
    void answerEndlessly() { m_endless = true; }
    void answerNothing() { m_silent = true; }

    QUrl url(const QByteArray& target) const
    {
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
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            ++m_connections;
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                m_clientClosed = true;
                socket->deleteLater();
            });
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        }
    }

    void onReadyRead(QTcpSocket* socket)
    {
        m_buffer += socket->readAll();
        if (!m_buffer.contains("\r\n\r\n"))
            return;
        m_requestLines.append(m_buffer.left(m_buffer.indexOf("\r\n")));
        m_buffer.clear();
        if (m_silent)
            return;
        if (m_endless) {
            socket->write("HTTP/1.1 200 ");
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
        if (!socket)
            return;
        if (next >= m_pieces.size()) {
            socket->disconnectFromHost();
            return;
        }
        socket->write(m_pieces.at(next));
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
    int status = -1;
    bool connected = false;
    int reports = 0;
};

// Runs one probe to its end.
Outcome probe(const QUrl& url, SiteProbe::Kind kind = SiteProbe::Kind::Request, int timeoutMs = 600000)
{
    Outcome outcome;
    QObject owner;
    new SiteProbe(
        url, kind, timeoutMs,
        [&outcome](int status, bool connected) {
            outcome.status = status;
            outcome.connected = connected;
            ++outcome.reports;
        },
        &owner);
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
        return {QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), m_port)};
    }

private:
    quint16 m_port;
};

}  // namespace

class SiteProbeTest final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theStatusLine_isReadAsItArrives_data();
    void theStatusLine_isReadAsItArrives();
    void aStatusLineThatNeverEnds_failsTheProbeAfterAKilobyte();
    void aSiteThatSaysNothing_failsTheProbeAtTheTimeLimit();
    void theApplicationsProxy_carriesTheProbe_data();
    void theApplicationsProxy_carriesTheProbe();
    void aConnectionCheck_sendsNothing_data();
    void aConnectionCheck_sendsNothing();
};

void SiteProbeTest::theStatusLine_isReadAsItArrives_data()
{
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<int>("status");
    QTest::newRow("200 in one piece") << QList<QByteArray>{"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"} << 200;
    QTest::newRow("503 of HTTP/1.0") << QList<QByteArray>{"HTTP/1.0 503 Service Unavailable\r\n\r\n"} << 503;
    QTest::newRow("a line in pieces") << QList<QByteArray>{"HTT", "P/1.1 2", "04 No Content\r", "\n\r\n"} << 204;
    QTest::newRow("a line ended by a bare newline") << QList<QByteArray>{"HTTP/1.1 301 Moved\n\n"} << 301;
    QTest::newRow("a long reason, within a kilobyte")
        << QList<QByteArray>{"HTTP/1.1 200 " + QByteArray(900, 'o') + "\r\n\r\n"} << 200;
    QTest::newRow("a reason beyond a kilobyte")
        << QList<QByteArray>{"HTTP/1.1 200 " + QByteArray(600, 'o'), QByteArray(600, 'o') + "\r\n\r\n"} << 0;
    QTest::newRow("no HTTP") << QList<QByteArray>{"SSH-2.0-OpenSSH\r\n"} << 0;
    QTest::newRow("no status") << QList<QByteArray>{"HTTP/1.1 2000 Two thousand\r\n\r\n"} << 0;
    QTest::newRow("closed unanswered") << QList<QByteArray>{} << 0;
}

void SiteProbeTest::theStatusLine_isReadAsItArrives()
{
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(int, status);
    ScriptedSite site;
    site.answer(pieces);

    const Outcome outcome = probe(site.url("/soft/513.htm?a=1&b=%u4EA4"));

    QCOMPARE(outcome.reports, 1);
    QCOMPARE(outcome.status, status);
    QVERIFY(outcome.connected);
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
    QTRY_VERIFY_WITH_TIMEOUT(site.clientClosed(), kTimeout);
    QCOMPARE(site.connections(), 1);
}

void SiteProbeTest::aSiteThatSaysNothing_failsTheProbeAtTheTimeLimit()
{
    ScriptedSite site;
    site.answerNothing();

    const Outcome outcome = probe(site.url("/soft/513.htm"), SiteProbe::Kind::Request, 500);

    QCOMPARE(outcome.reports, 1);
    QCOMPARE(outcome.status, 0);
    QVERIFY(outcome.connected);
    QCOMPARE(site.requestLines().size(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(site.clientClosed(), kTimeout);
}

void SiteProbeTest::theApplicationsProxy_carriesTheProbe_data()
{
    QTest::addColumn<bool>("factory");
    QTest::newRow("the application proxy") << false;
    QTest::newRow("the application's proxy factory") << true;
}

void SiteProbeTest::theApplicationsProxy_carriesTheProbe()
{
    QFETCH(bool, factory);
    ScriptedSite proxy;
    proxy.answer({"HTTP/1.1 200 OK\r\n\r\n"});
    if (factory)
        QNetworkProxyFactory::setApplicationProxyFactory(new OneProxyFactory(proxy.port()));
    else
        QNetworkProxy::setApplicationProxy(
            QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), proxy.port()));

    // A name that resolves nowhere: only the proxy can answer. (Qt never proxies loopback addresses.)
    const Outcome outcome = probe(QUrl(QStringLiteral("http://portal.invalid:8731/soft/513.htm?id=1")));
    QNetworkProxyFactory::setApplicationProxyFactory(nullptr);
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));

    QCOMPARE(outcome.status, 200);
    QCOMPARE(proxy.requestLines(), QList<QByteArray>{"HEAD http://portal.invalid:8731/soft/513.htm?id=1 HTTP/1.1"});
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
    if (!listening) {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        url.setPort(closed.serverPort());
    }

    const Outcome outcome = probe(url, SiteProbe::Kind::ConnectOnly);

    QCOMPARE(outcome.reports, 1);
    QCOMPARE(outcome.status, 0);
    QCOMPARE(outcome.connected, listening);
    QTest::qWait(200);
    QCOMPARE(site.requestLines(), QList<QByteArray>{});
}

QTEST_GUILESS_MAIN(SiteProbeTest)
#include "tst_site_probe.moc"
