// SPDX-License-Identifier: MIT
#include "support/local_https_server.h"

#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>

namespace {

// Serves TLS on a loopback port with a certificate made at construction. The constructor has
// openssl write key and certificate into the temporary folder, loads both through readAll(),
// connects the handlers and then listens. Handshakes and request targets are counted apart, so a
// client that refuses the certificate can raise the first and leave the second empty.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

LocalHttpsServer::LocalHttpsServer(QObject* parent) : QObject(parent)
{
    const QString key = m_dir.filePath(QStringLiteral("key.pem"));
    const QString certificate = m_dir.filePath(QStringLiteral("cert.pem"));
    QProcess openssl;
    openssl.start(
        QStringLiteral("openssl"),
        {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
         QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("1"), QStringLiteral("-subj"),
         QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-keyout"), key, QStringLiteral("-out"), certificate});
    // qFatal() ends the test program, so the lines below can count on openssl having reported
    // success. The wait also fails when openssl could not be started.
    if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0)
        qFatal("LocalHttpsServer: openssl could not make a certificate: %s",
               openssl.readAllStandardError().constData());

    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(QSslCertificate(readAll(certificate)));
    configuration.setPrivateKey(QSslKey(readAll(key), QSsl::Rsa));
    // On the server side this is about the client's certificate: none is asked for.
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    m_server.setSslConfiguration(configuration);
    connect(&m_server, &QSslServer::startedEncryptionHandshake, this, [this] { ++m_handshakes; });
    connect(&m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
        // One signal may stand for several waiting connections, hence the loop until none is left.
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                const QByteArray request = socket->readAll();
                // "GET /a?x=1 HTTP/1.1" splits into three parts and part 1 is "/a?x=1"; value()
                // gives an empty target when there is no such part.
                m_targets.append(request.left(request.indexOf("\r\n")).split(' ').value(1));
                const QByteArray body = "<!doctype html><title>secret</title>";
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: " +
                              QByteArray::number(body.size()) + "\r\n\r\n" + body);
                // The socket closes after the written bytes have gone out, and its disconnected
                // signal then deletes it.
                socket->disconnectFromHost();
            });
        }
    });
    // Port 0 lets the system pick a free port, which baseUrl() reads back.
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        qFatal("LocalHttpsServer: cannot listen on 127.0.0.1");
}

QString LocalHttpsServer::baseUrl() const { return QStringLiteral("https://127.0.0.1:%1").arg(m_server.serverPort()); }
