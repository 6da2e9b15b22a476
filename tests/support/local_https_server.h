// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSslServer>
#include <QString>
#include <QTemporaryDir>

// An HTTPS server on 127.0.0.1 whose certificate nobody trusts: a throwaway self-signed one that
// openssl makes when the server starts. Every GET gets a small page; the targets are recorded.
class LocalHttpsServer final : public QObject {
    Q_OBJECT
public:
    explicit LocalHttpsServer(QObject* parent = nullptr);

    bool isListening() const { return m_server.isListening(); }
    QString baseUrl() const;  // "https://127.0.0.1:PORT"
    int handshakesStarted() const { return m_handshakes; }
    QList<QByteArray> targets() const { return m_targets; }

private:
    QTemporaryDir m_dir;
    QSslServer m_server;
    int m_handshakes = 0;
    QList<QByteArray> m_targets;
};
