// SPDX-License-Identifier: MIT
#include "web/site_probe.h"

#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QNetworkProxyQuery>

namespace tivora::web {

namespace {

QByteArray pathAndQuery(const QUrl& target)
{
    QByteArray path = target.path(QUrl::FullyEncoded).toLatin1();
    if (path.isEmpty())
        path = "/";
    if (target.hasQuery())
        path += '?' + target.query(QUrl::FullyEncoded).toLatin1();
    return path;
}

// "HTTP/1.1 200 OK" -> 200; anything else -> 0.
int statusOf(const QByteArray& line)
{
    const QList<QByteArray> parts = line.trimmed().split(' ');
    if (parts.size() < 2 || !parts.at(0).startsWith("HTTP/") || parts.at(1).size() != 3)
        return 0;
    bool ok = false;
    const int status = parts.at(1).toInt(&ok);
    return ok && status >= 100 && status <= 599 ? status : 0;
}

}  // namespace

SiteProbe::SiteProbe(const QUrl& url, Kind kind, int timeoutMs, Done done, QObject* parent)
    : QObject(parent), m_done(std::move(done)), m_kind(kind)
{
    const QUrl target = url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveFragment);
    const bool secure = target.scheme() == u"https";
    const auto port = quint16(target.port(secure ? 443 : 80));
    const QByteArray authority = target.authority(QUrl::FullyEncoded).toLatin1();

    // The proxy the application's settings give for this address, as for the engine's requests.
    QNetworkProxy proxy = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(target)).value(0);
    QString host = target.host();
    quint16 hostPort = port;
    QByteArray requestTarget = pathAndQuery(target);
    switch (proxy.type()) {
    case QNetworkProxy::HttpProxy:
    case QNetworkProxy::HttpCachingProxy:
        if (secure) {  // through a tunnel the proxy opens
            proxy.setType(QNetworkProxy::HttpProxy);
            m_socket.setProxy(proxy);
        } else {  // asked of the proxy itself, with the whole address
            host = proxy.hostName();
            hostPort = proxy.port();
            requestTarget = target.toEncoded(QUrl::RemoveUserInfo | QUrl::RemoveFragment);
            m_socket.setProxy(QNetworkProxy::NoProxy);
        }
        break;
    case QNetworkProxy::Socks5Proxy:
        m_socket.setProxy(proxy);
        break;
    default:
        m_socket.setProxy(QNetworkProxy::NoProxy);
        break;
    }
    m_request = "HEAD " + requestTarget + " HTTP/1.1\r\nHost: " + authority +
                "\r\nCache-Control: no-cache\r\nConnection: close\r\n\r\n";

    // Whatever a site sends, no more than a status line's worth waits in memory.
    m_socket.setReadBufferSize(kMaxStatusLine + 1);
    connect(&m_socket, &QSslSocket::connected, this, &SiteProbe::onConnected);
    connect(&m_socket, &QSslSocket::encrypted, this, [this] { m_socket.write(m_request); });
    connect(&m_socket, &QSslSocket::readyRead, this, &SiteProbe::onReadyRead);
    connect(&m_socket, &QSslSocket::errorOccurred, this, [this] { finish(0); });
    connect(&m_socket, &QSslSocket::disconnected, this, [this] { finish(0); });
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { finish(0); });
    m_timer.start(timeoutMs);
    if (secure && kind == Kind::Request)
        m_socket.connectToHostEncrypted(host, hostPort);
    else
        m_socket.connectToHost(host, hostPort);
}

void SiteProbe::abort()
{
    m_done = nullptr;
    finish(0);
}

void SiteProbe::onConnected()
{
    m_connected = true;
    if (m_kind == Kind::ConnectOnly)
        finish(0);
    else if (m_socket.mode() == QSslSocket::UnencryptedMode)
        m_socket.write(m_request);
}

void SiteProbe::onReadyRead()
{
    const qsizetype scanned = m_answer.size();
    m_answer += m_socket.read(kMaxStatusLine + 1 - m_answer.size());
    if (const qsizetype end = m_answer.indexOf('\n', scanned); end >= 0)
        finish(statusOf(m_answer.left(end)));
    else if (m_answer.size() > kMaxStatusLine)
        finish(0);
}

void SiteProbe::finish(int status)
{
    m_timer.stop();
    if (auto done = std::exchange(m_done, nullptr))
        done(status, m_connected);
    if (std::exchange(m_finished, true))
        return;
    m_socket.abort();  // emits disconnected(): back here, finished
    deleteLater();
}

}  // namespace tivora::web
