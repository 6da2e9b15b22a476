// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QObject>
#include <QSslSocket>
#include <QTimer>
#include <QUrl>

#include <functional>

namespace tivora::web {

// One HEAD request of an address on a connection of its own: no cookies, no cache, no credentials,
// no redirect followed, and never sent twice (QNetworkAccessManager resends a request whose
// connection closed unanswered, which doubled the probes of a site that resets connections). It
// goes through the application's proxy, as the engine's requests do, and trusts what Qt trusts.
// Only the status line is read, and only its first kMaxStatusLine bytes: a site that sends more
// without ending the line has failed the probe, as one that does not answer within the time limit.
// Without a request it only connects, and reports that. Deletes itself once it is done.
class SiteProbe final : public QObject {
    Q_OBJECT
public:
    // The HTTP status of the answer (0 when none came, or no valid one), and whether a connection
    // was made at all.
    using Done = std::function<void(int status, bool connected)>;

    static constexpr qsizetype kMaxStatusLine = 1024;

    enum class Kind { Request, ConnectOnly };
    SiteProbe(const QUrl& url, Kind kind, int timeoutMs, Done done, QObject* parent);
    Q_DISABLE_COPY_MOVE(SiteProbe)

    // Ends the probe without reporting.
    void abort();

private:
    void onConnected();
    void onReadyRead();
    void finish(int status);

    QSslSocket m_socket;
    QTimer m_timer;
    QByteArray m_request;
    QByteArray m_answer;
    Done m_done;
    Kind m_kind;
    bool m_connected = false;
    bool m_finished = false;
};

}  // namespace tivora::web
