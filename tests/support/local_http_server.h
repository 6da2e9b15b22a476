// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>

// A small HTTP server on 127.0.0.1 for the web views under test. It records every raw request
// line as it arrived (so "%u" escapes and percent-encoding can be checked byte for byte) and
// answers each GET with a page whose title is the request target, or with a page set for a path.
class LocalHttpServer final : public QObject {
    Q_OBJECT
public:
    // Another loopback address (127.0.0.2) makes another site, whose frames get renderers of their own.
    explicit LocalHttpServer(QObject* parent = nullptr,
                             const QHostAddress& address = QHostAddress(QHostAddress::LocalHost));

    QString baseUrl() const;  // "http://127.0.0.1:PORT"
    quint16 port() const { return m_server.serverPort(); }

    // Raw request targets ("/soft/513.htm?x=1") in arrival order; /favicon.ico is not recorded.
    QList<QByteArray> targets() const { return m_targets; }
    QList<QByteArray> requestLines() const { return m_requestLines; }
    void clear();

    // Serve this HTML for an exact target instead of the default page.
    void setPage(const QByteArray& target, const QByteArray& html);
    // Serve these bytes with this content type (media, scripts) for an exact target.
    void setResource(const QByteArray& target, const QByteArray& body, const QByteArray& contentType);
    // Serve this body with these header lines ("Content-Type: ...\r\n...") for an exact target.
    void setResponse(const QByteArray& target, const QByteArray& headers, const QByteArray& body);

Q_SIGNALS:
    void requested(const QByteArray& target);

private:
    void onNewConnection();

    QTcpServer m_server;
    QList<QByteArray> m_targets;
    QList<QByteArray> m_requestLines;
    QHash<QByteArray, QByteArray> m_pages;
    QHash<QByteArray, QByteArray> m_headers;
};
