// SPDX-License-Identifier: MIT
#include "web/site_probe.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QNetworkProxyQuery>
#include <QProcess>
#include <QRegularExpression>

namespace tivora::web {

namespace {

// The value of a switch as Chromium reads it ("--name=value" or "-name=value", the last one
// counting; empty for one without a value); nothing where it is absent.
std::optional<QString> switchValue(const QStringList& switches, QStringView name)
{
    std::optional<QString> value;
    for (const QString& word : switches) {
        // A bare "--" ends the switches; what follows is plain arguments.
        if (word == u"--")
            break;
        QStringView text(word);
        if (text.startsWith(u"--"))
            text = text.mid(2);
        else if (text.startsWith(u'-'))
            text = text.mid(1);
        else
            continue;
        // Overwrites an earlier value, so "--name=a --name" ends up empty, which still differs
        // from absent.
        if (text == name)
            value = QString();
        else if (text.size() > name.size() && text.startsWith(name) && text.at(name.size()) == u'=')
            value = text.mid(name.size() + 1).toString();
    }
    return value;
}

// One proxy of Chromium's syntax, "[scheme://]host[:port]" (http by default); nothing for one the
// probe cannot speak or cannot read.
std::optional<QNetworkProxy> proxyOf(QStringView text, QStringView defaultScheme)
{
    text = text.trimmed();
    QString scheme = defaultScheme.toString();
    // A scheme written in the text overrides the caller's default.
    if (const qsizetype end = text.indexOf(u"://"); end >= 0) {
        scheme = text.left(end).toString().toLower();
        text = text.mid(end + 3);
    }
    if (scheme == u"direct")
        return QNetworkProxy(QNetworkProxy::NoProxy);
    QNetworkProxy::ProxyType type = QNetworkProxy::HttpProxy;
    int defaultPort = 80;
    if (scheme == u"socks5") {
        type = QNetworkProxy::Socks5Proxy;
        defaultPort = 1080;
    } else if (scheme != u"http") {
        // Schemes such as "https" and "socks4" end here, as no route the probe can take.
        return std::nullopt;
    }
    // The made-up scheme lets QUrl split host and port, IPv6 brackets included. "box:3128" passes,
    // while "box/x" has a path and is refused.
    const QUrl address(QStringLiteral("proxy://") + text.toString(), QUrl::StrictMode);
    if (!address.isValid() || address.host().isEmpty() || !address.path().isEmpty())
        return std::nullopt;
    return QNetworkProxy(type, address.host(), quint16(address.port(defaultPort)));
}

// --proxy-server: one list for every address ("host:port", "socks5://host:port"), or lists by the
// address's scheme ("http=...;https=..."), with "socks=..." for the schemes without one. Of a list
// ("a:1,b:2") the engine tries the first proxy first, as the probe does.
std::optional<QNetworkProxy> proxyFromRules(const QUrl& url, const QString& rules)
{
    QString forScheme, fallback;
    for (const QString& entry : rules.split(u';', Qt::SkipEmptyParts)) {
        const qsizetype equals = entry.indexOf(u'=');
        // An entry without "=" holds for every address, so it decides at once, even over scheme
        // lists read before it.
        if (equals < 0)
            return proxyOf(QStringView(entry).split(u',').constFirst(), u"http");
        const QString scheme = entry.left(equals).trimmed().toLower();
        if (scheme == url.scheme())
            forScheme = entry.mid(equals + 1);
        else if (scheme == u"socks")
            fallback = entry.mid(equals + 1);
    }
    if (!forScheme.isEmpty())
        return proxyOf(QStringView(forScheme).split(u',').constFirst(), u"http");
    if (!fallback.isEmpty())
        return proxyOf(QStringView(fallback).split(u',').constFirst(), u"socks4");
    // Lists were given, but none covers this scheme: the connection goes direct.
    return QNetworkProxy(QNetworkProxy::NoProxy);
}

// The text between the asterisks is escaped, so a dot matches only a dot, and the whole host must
// match: "*.example.com" takes "a.example.com" but not "example.com".
bool matchesWildcard(const QString& pattern, const QString& host)
{
    QStringList parts = pattern.split(u'*');
    for (QString& part : parts)
        part = QRegularExpression::escape(part);
    return QRegularExpression(QRegularExpression::anchoredPattern(parts.join(QStringLiteral(".*"))),
                              QRegularExpression::CaseInsensitiveOption)
        .match(host)
        .hasMatch();
}

// --proxy-bypass-list, as Chromium reads it: host patterns ("*.example.com", ".example.com",
// "example.com", each optionally with a scheme and a port), address ranges ("10.0.0.0/8"),
// "<local>" for names without a dot; and, unless "<-loopback>" says otherwise, the loopback and
// link-local addresses, which the engine never sends through a proxy.
bool bypassesProxy(const QUrl& url, const QString& list)
{
    const QString host = url.host().toLower();
    // Null when the host is a name; the address rules below then do not apply, since no name is
    // looked up here.
    const QHostAddress address(host);
    bool implicitRules = true;
    for (QString rule : list.split(QRegularExpression(QStringLiteral("[,;]")), Qt::SkipEmptyParts)) {
        rule = rule.trimmed().toLower();
        if (rule == u"<-loopback>") {
            implicitRules = false;
            continue;
        }
        if (rule == u"<local>") {
            if (!host.contains(u'.') && address.isNull())
                return true;
            continue;
        }
        if (rule.contains(u'/') && !rule.contains(u"://")) {
            const auto subnet = QHostAddress::parseSubnet(rule);
            // parseSubnet() gives a length of -1 for text it cannot read, and such a rule is
            // passed over.
            if (!address.isNull() && subnet.second >= 0 && address.isInSubnet(subnet))
                return true;
            continue;
        }
        // The scheme goes before the port is looked for, because its colon would keep the pattern
        // below from matching.
        if (const qsizetype end = rule.indexOf(u"://"); end >= 0) {
            if (rule.left(end) != url.scheme())
                continue;
            rule = rule.mid(end + 3);
        }
        // The host part is either bracketed or free of colons, so a bare IPv6 address such as
        // "::1" is not cut at its last colon.
        static const QRegularExpression withPort(QStringLiteral("^(\\[.*\\]|[^:]*):(\\d+)$"));
        if (const QRegularExpressionMatch match = withPort.match(rule); match.hasMatch()) {
            if (match.captured(2).toInt() != url.port(url.scheme() == u"https" ? 443 : 80))
                continue;
            rule = match.captured(1);
        }
        if (rule.startsWith(u'.'))
            rule.prepend(u'*');
        // QUrl::host() gives IPv6 addresses without brackets, so the rule must lose its own to
        // match.
        if (rule.startsWith(u'[') && rule.endsWith(u']'))
            rule = rule.mid(1, rule.size() - 2);
        if (matchesWildcard(rule, host))
            return true;
    }
    // Decided only after the whole list, since "<-loopback>" may stand anywhere in it.
    if (!implicitRules)
        return false;
    return host == u"localhost" || host.endsWith(u".localhost") || address.isLoopback() || address.isLinkLocal();
}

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
    // Two parts are enough, as the reason phrase may be missing: "HTTP/1.1 204" is read as 204.
    if (parts.size() < 2 || !parts.at(0).startsWith("HTTP/") || parts.at(1).size() != 3)
        return 0;
    bool ok = false;
    const int status = parts.at(1).toInt(&ok);
    return ok && status >= 100 && status <= 599 ? status : 0;
}

}  // namespace

// Settles the route first, then connects the signals and starts the timer, and only then opens the
// connection, so that no outcome goes unheard. Whatever happens ends in finish().
SiteProbe::SiteProbe(const QUrl& url, Kind kind, int timeoutMs, Done done, QObject* parent)
    : QObject(parent), m_done(std::move(done)), m_kind(kind)
{
    // Without this the user name and password would be part of the authority, and so go out in the
    // Host header.
    const QUrl target = url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveFragment);
    const bool secure = target.scheme() == u"https";
    const auto port = quint16(target.port(secure ? 443 : 80));
    const QByteArray authority = target.authority(QUrl::FullyEncoded).toLatin1();

    const std::optional<QNetworkProxy> route = engineRouteTo(target);
    if (!route) {
        // Put off to the event loop, so that the callback does not run before the constructor has
        // returned; with the probe as context, it is dropped if the probe is deleted first.
        QTimer::singleShot(0, this, [this] { finish(0); });
        return;
    }
    QNetworkProxy proxy = *route;
    if (proxy.type() == QNetworkProxy::DefaultProxy)  // as Qt Network's settings give it, for the engine too
        proxy = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(target)).value(0);
    switch (proxy.type()) {
    case QNetworkProxy::HttpProxy:
    case QNetworkProxy::HttpCachingProxy:
        proxy.setType(QNetworkProxy::HttpProxy);  // a tunnel the proxy opens (CONNECT)
        m_socket.setProxy(proxy);
        break;
    case QNetworkProxy::Socks5Proxy:
        m_socket.setProxy(proxy);
        break;
    default:
        // Set explicitly, since a socket left at its default would take the application's proxy.
        m_socket.setProxy(QNetworkProxy::NoProxy);
        break;
    }
    const QString host = target.host();
    const QByteArray requestTarget = pathAndQuery(target);
    // HEAD asks for the headers without a body, and the empty line ends the request. It is kept
    // until the connection is ready for it.
    m_request = "HEAD " + requestTarget + " HTTP/1.1\r\nHost: " + authority +
                "\r\nCache-Control: no-cache\r\nConnection: close\r\n\r\n";

    // Whatever a site sends, no more than a status line's worth waits in memory.
    m_socket.setReadBufferSize(kMaxStatusLine + 1);
    connect(&m_socket, &QSslSocket::connected, this, &SiteProbe::onConnected);
    // For TLS the request waits for the handshake; onConnected() writes it on a plain connection.
    connect(&m_socket, &QSslSocket::encrypted, this, [this] { m_socket.write(m_request); });
    connect(&m_socket, &QSslSocket::readyRead, this, &SiteProbe::onReadyRead);
    connect(&m_socket, &QSslSocket::errorOccurred, this, [this] { finish(0); });
    // Covers a site that closes before a whole status line has come; after a result, finish() has
    // nothing left to report.
    connect(&m_socket, &QSslSocket::disconnected, this, [this] { finish(0); });
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { finish(0); });
    m_timer.start(timeoutMs);
    // ConnectOnly needs no handshake, so even an https address gets a plain connection to its
    // port.
    if (secure && kind == Kind::Request)
        m_socket.connectToHostEncrypted(host, port);
    else
        m_socket.connectToHost(host, port);
}

bool SiteProbe::isPossible(const QUrl& url) { return engineRouteTo(url).has_value(); }

// Dropping the callback first makes finish() close the socket and delete the probe without
// reporting.
void SiteProbe::abort()
{
    m_done = nullptr;
    finish(0);
}

void SiteProbe::onConnected()
{
    m_connected = true;
    // Status 0 is no failure here: the callback's second argument, now true, tells that the site
    // was reached.
    if (m_kind == Kind::ConnectOnly)
        finish(0);
    else if (m_socket.mode() == QSslSocket::UnencryptedMode)
        m_socket.write(m_request);
}

void SiteProbe::onReadyRead()
{
    // The line may come in pieces; only the new bytes are searched for its end.
    const qsizetype scanned = m_answer.size();
    // Reads at most one byte past the limit, just enough to tell an overlong line from one that
    // fits.
    m_answer += m_socket.read(kMaxStatusLine + 1 - m_answer.size());
    if (const qsizetype end = m_answer.indexOf('\n', scanned); end >= 0)
        finish(statusOf(m_answer.left(end)));
    else if (m_answer.size() > kMaxStatusLine)
        finish(0);
}

// The one way out for results, errors, timeouts and abort(), and it may be entered more than once.
void SiteProbe::finish(int status)
{
    m_timer.stop();
    // Taken out before it is called, so the callback runs at most once, even if it calls abort()
    // itself.
    if (auto done = std::exchange(m_done, nullptr))
        done(status, m_connected);
    if (std::exchange(m_finished, true))
        return;
    m_socket.abort();  // emits disconnected(): back here, finished
    deleteLater();
}

// The order of the checks is the precedence: no proxy at all, then a script or detection, then the
// fixed rules with their bypass list. No value means a route the probe cannot follow; DefaultProxy
// leaves the choice to the constructor.
std::optional<QNetworkProxy> engineRouteTo(const QUrl& url, const QStringList& engineSwitches)
{
    if (switchValue(engineSwitches, u"no-proxy-server"))
        return QNetworkProxy(QNetworkProxy::NoProxy);
    // The script decides, address by address; the probe cannot run it.
    if (switchValue(engineSwitches, u"proxy-pac-url") || switchValue(engineSwitches, u"proxy-auto-detect"))
        return std::nullopt;
    const std::optional<QString> rules = switchValue(engineSwitches, u"proxy-server");
    if (!rules)
        return QNetworkProxy(QNetworkProxy::DefaultProxy);
    if (bypassesProxy(url, switchValue(engineSwitches, u"proxy-bypass-list").value_or(QString())))
        return QNetworkProxy(QNetworkProxy::NoProxy);
    return proxyFromRules(url, *rules);
}

std::optional<QNetworkProxy> engineRouteTo(const QUrl& url)
{
    // The switches count only while Qt uses the system's proxy configuration; otherwise they are
    // not even read.
    if (!QNetworkProxyFactory::usesSystemConfiguration())
        return QNetworkProxy(QNetworkProxy::DefaultProxy);
    return engineRouteTo(url, engineSwitches());
}

// As the engine reads them: the variable alone where it is set.
QStringList engineSwitches()
{
    // Set but empty still counts as set, so the command line is then ignored.
    if (qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS"))
        return QProcess::splitCommand(qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS"));
    if (!QCoreApplication::instance())
        return {};
    const QStringList arguments = QCoreApplication::arguments();
    // Only the words after the marker are switches for the engine; without it there are none.
    const qsizetype start = arguments.indexOf(QStringLiteral("--webEngineArgs"));
    return start < 0 ? QStringList() : arguments.mid(start + 1);
}

}  // namespace tivora::web
