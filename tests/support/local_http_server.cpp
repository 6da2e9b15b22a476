// SPDX-License-Identifier: MIT
#include "support/local_http_server.h"

#include <QTcpSocket>

LocalHttpServer::LocalHttpServer(QObject* parent, const QHostAddress& address) : QObject(parent)
{
    // Port 0 lets the system pick a free port, which baseUrl then reports. A failed listen ends
    // the program.
    connect(&m_server, &QTcpServer::newConnection, this, &LocalHttpServer::onNewConnection);
    if (!m_server.listen(address, 0))
        qFatal("LocalHttpServer: cannot listen on %s", qPrintable(address.toString()));
}

QString LocalHttpServer::baseUrl() const
{
    return QStringLiteral("http://%1:%2").arg(m_server.serverAddress().toString()).arg(port());
}

// Forgets only the recorded requests; the pages and headers that were set go on being served.
void LocalHttpServer::clear()
{
    m_targets.clear();
    m_requestLines.clear();
}

void LocalHttpServer::setPage(const QByteArray& target, const QByteArray& html) { m_pages.insert(target, html); }

// The headers are pasted in as they stand between the status line and Cache-Control, so each one
// must end in "\r\n".
void LocalHttpServer::setResponse(const QByteArray& target, const QByteArray& headers, const QByteArray& body)
{
    m_pages.insert(target, body);
    m_headers.insert(target, headers);
}

void LocalHttpServer::setResource(const QByteArray& target, const QByteArray& body, const QByteArray& contentType)
{
    setResponse(target, "Content-Type: " + contentType + "\r\n", body);
}

void LocalHttpServer::onNewConnection()
{
    // One signal may stand for several waiting connections, so the loop runs until none is left.
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            // A request's head may come in pieces: what has arrived is kept on the socket until
            // the blank line that ends it.
            QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
            const qsizetype end = buffer.indexOf("\r\n\r\n");
            if (end < 0) {
                socket->setProperty("buffer", buffer);
                return;
            }
            const QByteArray requestLine = buffer.left(buffer.indexOf("\r\n"));
            const QList<QByteArray> parts = requestLine.split(' ');
            // "GET /a?b=1 HTTP/1.1" gives "/a?b=1"; a line without a space gives an empty target.
            const QByteArray target = parts.value(1);
            QByteArray status = "200 OK";
            QByteArray body;
            // Browsers ask for this icon unprompted, so it is neither recorded nor announced
            // through requested.
            if (target == "/favicon.ico") {
                status = "404 Not Found";
            } else {
                m_requestLines.append(requestLine);
                m_targets.append(target);
                // A target without a page gets one showing its own name, percent-encoded so that
                // it cannot act as markup: "/a<b" shows as "/a%3Cb".
                body = m_pages.value(target, "<!doctype html><html><head><meta charset=\"utf-8\"><title>" +
                                                 target.toPercentEncoding("/?&=%") + "</title></head><body>" +
                                                 target.toPercentEncoding("/?&=%") + "</body></html>");
            }
            const QByteArray headers = m_headers.value(target, "Content-Type: text/html; charset=utf-8\r\n");
            socket->write("HTTP/1.1 " + status + "\r\n" + headers +
                          "Cache-Control: "
                          "no-store\r\nConnection: close\r\nContent-Length: " +
                          QByteArray::number(body.size()) + "\r\n\r\n" + body);
            // Closes only after the pending bytes are written; disconnected then deletes the
            // socket.
            socket->disconnectFromHost();
            if (status.startsWith("200"))
                Q_EMIT requested(target);
        });
    }
}
