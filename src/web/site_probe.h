// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QNetworkProxy>
#include <QObject>
#include <QSslSocket>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <optional>

namespace tivora::web {

// One HEAD request of an address on a connection of its own: no cookies, no cache, no credentials,
// no redirect followed, and never sent twice (QNetworkAccessManager resends a request whose
// connection closed unanswered, which doubled the probes of a site that resets connections). It
// goes the way the engine's requests go (see engineRouteTo), and trusts what Qt trusts. Through an
// HTTP proxy it always asks for a tunnel (CONNECT), for http: addresses too, so that whatever the
// proxy answers itself (407, a filter's 403) fails the probe, and only the site's own status line,
// inside the tunnel, counts. Only the status line is read, and only its first kMaxStatusLine bytes:
// a site that sends more without ending the line has failed the probe, as one that does not answer
// within the time limit. Without a request it only connects, and reports that. Deletes itself once
// it is done.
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

    // Whether a probe can go the way the engine's requests to `url` go. Where it cannot, a probe
    // reports at once that nothing answered, having connected nowhere.
    static bool isPossible(const QUrl& url);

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

// The way the engine's requests reach `url`, as the proxy switches it was started with give it
// (Chromium's --no-proxy-server, --proxy-pac-url, --proxy-auto-detect, --proxy-server with
// --proxy-bypass-list, in that precedence): NoProxy for a direct connection, an HTTP or SOCKS5
// proxy, or DefaultProxy where the switches say nothing (Qt Network's settings then hold for both).
// Nothing where the route is left to a script (a PAC URL, auto-detection), or is a kind of proxy
// the probe cannot speak (HTTPS, SOCKS4, QUIC).
std::optional<QNetworkProxy> engineRouteTo(const QUrl& url, const QStringList& engineSwitches);
// The same for the present process: the engine reads its proxy switches while Qt Network follows the
// system's configuration (Qt's default), and takes the application's proxy otherwise.
std::optional<QNetworkProxy> engineRouteTo(const QUrl& url);

// The switches the engine is started with: QTWEBENGINE_CHROMIUM_FLAGS where it is set, otherwise
// the application's arguments after --webEngineArgs.
QStringList engineSwitches();

}  // namespace tivora::web
