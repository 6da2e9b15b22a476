// SPDX-License-Identifier: MIT
#include "web/main_video.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

#include <array>

namespace tivora::web {

namespace {

const QString kScriptName = QStringLiteral("tivora-main-video");

QString newNonce()
{
    std::array<quint32, 4> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    QString nonce;
    for (quint32 word : words)
        nonce += QStringLiteral("%1").arg(word, 8, 16, QChar(u'0'));
    return nonce;
}

// The watcher's source (main_video.js) with this run's report secret and the stall window.
QString watcherSource(const QString& reportNonce, int stallWindowMs)
{
    QFile file(QStringLiteral(":/tivora/web/main_video.js"));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("The main-video watcher's script is missing from the program's resources");
    return QString::fromUtf8(file.readAll())
        .replace(QStringLiteral("@REPORT_NONCE@"), reportNonce)
        .replace(QStringLiteral("@STALL_WINDOW_MS@"), QString::number(stallWindowMs));
}

QString compactJson(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

MainVideoState stateOf(bool valid, bool paused)
{
    if (!valid)
        return MainVideoState::None;
    return paused ? MainVideoState::Paused : MainVideoState::Playing;
}

}  // namespace

MainVideoWatcher::MainVideoWatcher(QWebEnginePage* page) : QObject(page), m_page(page), m_reportNonce(newNonce())
{
    m_announceTimer.setSingleShot(true);
    connect(&m_announceTimer, &QTimer::timeout, this, &MainVideoWatcher::announce);
    m_boxTimer.setSingleShot(true);
    m_boxTimer.setInterval(50);
    connect(&m_boxTimer, &QTimer::timeout, this, &MainVideoWatcher::sendBoxes);
    connect(page, &QWebEnginePage::renderProcessTerminated, this, [this] {
        m_frames.clear();
        m_top.clear();
        forgetDocument();
    });
    installScript();
}

void MainVideoWatcher::setStallWindow(int milliseconds)
{
    if (milliseconds == m_stallWindowMs)
        return;
    m_stallWindowMs = milliseconds;
    installScript();
}

void MainVideoWatcher::installScript()
{
    QWebEngineScriptCollection& scripts = m_page->scripts();
    for (const QWebEngineScript& old : scripts.find(kScriptName))
        scripts.remove(old);
    QWebEngineScript script;
    script.setName(kScriptName);
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setRunsOnSubFrames(true);
    script.setSourceCode(watcherSource(m_reportNonce, m_stallWindowMs));
    scripts.insert(script);
}

bool MainVideoWatcher::takeConsoleMessage(const QString& message)
{
    if (message.size() <= m_reportNonce.size() || !message.startsWith(m_reportNonce) ||
        message.at(m_reportNonce.size()) != u' ')
        return false;
    const QList<QStringView> words = QStringView(message).mid(m_reportNonce.size() + 1).split(u' ');
    const QStringView kind = words.value(0);
    if (words.size() == 3 && kind == u"document") {
        newDocument(words.at(1).toString(), QByteArray::fromHex(words.at(2).toLatin1()));
    } else if (words.size() == 3 && kind == u"frame") {
        const QString id = words.at(1).toString();
        if (!m_frames.contains(id) && m_frames.size() >= kMaxFrames)
            return true;
        Frame& frame = m_frames[id];
        frame.secret = QByteArray::fromHex(words.at(2).toLatin1());
        frame.generation = m_generation;
        choose();
        sendBoxesSoon();
    } else if (words.size() == 3 && kind == u"child") {
        // The first parent named stays: a page cannot move a frame of the tree elsewhere. A hello
        // is a message any page script can post, so the link is taken only from a watcher the
        // program knows, never for the top frame, and never where it would close a loop. (A hello
        // that a frame without a watcher relays can only name a frame below it, where it is.)
        const QString parent = words.at(1).toString();
        const QString id = words.at(2).toString();
        if (id == m_top || !m_frames.contains(parent) || m_frames.value(parent).secret.isEmpty() ||
            isAncestorOrSelf(id, parent) || (!m_frames.contains(id) && m_frames.size() >= kMaxFrames))
            return true;
        Frame& child = m_frames[id];
        child.generation = m_generation;
        if (child.parent.isEmpty() || !m_frames.contains(child.parent)) {
            child.parent = parent;
            choose();
            sendBoxesSoon();
        }
    } else if (words.size() == 7 && kind == u"box") {
        // Only the frame's own parent measures it.
        const auto child = m_frames.find(words.at(2).toString());
        if (child != m_frames.end() && child->parent == words.at(1)) {
            QStringList numbers;
            for (qsizetype i = 3; i < 7; ++i)
                numbers.append(QString::number(words.at(i).toInt()));
            child->box = numbers.join(u' ');
            child->boxDue = true;
            sendBoxesSoon();
        }
    } else if (words.size() == 5 && kind == u"video") {
        takeOffer(words.at(1).toString(), words.at(2), words.at(3), words.at(4).toLongLong());
    }
    return true;
}

// A new document in the main frame: nothing of the last one plays. Only an id not seen before
// counts. Frames of the documents before the last are forgotten (the last one may come back from
// the page cache).
void MainVideoWatcher::newDocument(const QString& top, const QByteArray& secret)
{
    if (top.isEmpty() || top == m_top || m_frames.contains(top))
        return;
    const QString oldTop = std::exchange(m_top, top);
    m_frames.remove(oldTop);
    ++m_generation;
    for (auto it = m_frames.begin(); it != m_frames.end();) {
        if (it->generation < m_generation - 1)
            it = m_frames.erase(it);
        else
            ++it;
    }
    m_frames.insert(top, Frame{.secret = secret, .parent = {}, .generation = m_generation});
    forgetDocument();
    Q_EMIT documentChanged();
}

void MainVideoWatcher::forgetDocument()
{
    m_offers.clear();
    m_filledRoute.clear();
    choose();
}

void MainVideoWatcher::takeOffer(const QString& frame, QStringView video, QStringView activity, qint64 area)
{
    if (!m_frames.contains(frame) || m_frames.value(frame).secret.isEmpty())
        return;
    if (activity == u"none") {
        m_offers.remove(frame);
    } else {
        Offer& offer = m_offers[frame];
        offer.frame = frame;
        offer.video = video.toString();
        offer.activity = activity == u"playing"   ? Activity::Playing
                         : activity == u"stalled" ? Activity::Stalled
                                                  : Activity::Paused;
        offer.area = area;
    }
    choose();
}

MainVideoState MainVideoWatcher::state() const
{
    return stateOf(m_main.isValid(), m_main.activity == Activity::Paused);
}

// The largest video that plays (a stalled one still means to); the main one stays while it is
// paused, until a larger one plays, and wins among equals. Without either, the largest paused one.
// A frame the program cannot reach from the top counts as showing nothing: its box came from no
// watcher.
void MainVideoWatcher::choose()
{
    QHash<QString, Offer> offers = m_offers;
    for (Offer& offer : offers) {
        if (routeTo(offer.frame).isEmpty())
            offer.area = 0;
    }
    const Offer* best = nullptr;
    for (const Offer& offer : std::as_const(offers)) {
        const bool isMain = offer.isSameVideo(m_main);
        if ((offer.activity != Activity::Paused || isMain) &&
            (!best || offer.area > best->area || (offer.area == best->area && isMain)))
            best = &offer;
    }
    if (!best) {
        for (const Offer& offer : std::as_const(offers)) {
            if (!best || offer.area > best->area)
                best = &offer;
        }
    }
    const Offer previous = std::exchange(m_main, best ? *best : Offer{});
    const bool sameVideo = previous.isValid() && m_main.isSameVideo(previous);
    if (m_fillsView && m_main.isValid() && (!sameVideo || m_filledRoute.isEmpty()))
        sendFill();
    announceSoon();
    if (!m_main.isValid() || (sameVideo && previous.activity == m_main.activity))
        return;
    if (m_main.activity == Activity::Playing)
        Q_EMIT playing();
    else if (m_main.activity == Activity::Stalled)
        Q_EMIT stalled();
}

// At once when the last announcement is old enough, else once the interval is over.
void MainVideoWatcher::announceSoon()
{
    if (m_announceTimer.isActive())
        return;
    if (state() == m_announced)
        return;
    const qint64 since = m_sinceAnnounced.isValid() ? m_sinceAnnounced.elapsed() : kAnnounceIntervalMs;
    if (since >= kAnnounceIntervalMs)
        announce();
    else
        m_announceTimer.start(int(kAnnounceIntervalMs - since));
}

void MainVideoWatcher::announce()
{
    if (state() == m_announced)
        return;
    m_announced = state();
    m_sinceAnnounced.start();
    Q_EMIT stateChanged(m_announced);
}

void MainVideoWatcher::control(MainVideoCommand command)
{
    if (!m_main.isValid())
        return;
    QString action = QStringLiteral("pause");  // Stop: live TV cannot seek back
    if (command == MainVideoCommand::Play)
        action = QStringLiteral("play");
    else if (command == MainVideoCommand::PlayPause)
        action = QStringLiteral("toggle");
    send(routeTo(m_main.frame), action + u' ' + m_main.video);
}

void MainVideoWatcher::setFillsView(bool fills)
{
    if (fills == m_fillsView)
        return;
    m_fillsView = fills;
    sendFill();
}

void MainVideoWatcher::sendBoxesSoon()
{
    if (!m_boxTimer.isActive())
        m_boxTimer.start();
}

// Each frame's box as its parent measured it, to the frame itself: a box that came any other way
// would not carry the frame's MAC. Those whose route is not known yet wait for it.
void MainVideoWatcher::sendBoxes()
{
    for (auto it = m_frames.begin(); it != m_frames.end(); ++it) {
        if (!it->boxDue)
            continue;
        const QStringList route = routeTo(it.key());
        if (route.isEmpty())
            continue;
        it->boxDue = false;
        send(route, QStringLiteral("box ") + it->box);
    }
}

// Undoes the last fill along its own route, then fills along the main video's.
void MainVideoWatcher::sendFill()
{
    if (!m_filledRoute.isEmpty())
        send(std::exchange(m_filledRoute, {}), QStringLiteral("unfill"));
    if (!m_fillsView || !m_main.isValid())
        return;
    m_filledRoute = routeTo(m_main.frame);
    send(m_filledRoute, QStringLiteral("fill ") + m_main.video);
}

bool MainVideoWatcher::isAncestorOrSelf(const QString& ancestor, const QString& frame) const
{
    int depth = 0;
    for (QString id = frame; !id.isEmpty() && depth <= kMaxFrames; id = m_frames.value(id).parent, ++depth) {
        if (id == ancestor)
            return true;
    }
    return depth > kMaxFrames;
}

QStringList MainVideoWatcher::routeTo(const QString& frame) const
{
    QStringList route;
    for (QString id = frame; !id.isEmpty(); id = m_frames.value(id).parent) {
        if (route.size() > 64 || route.contains(id) || m_frames.value(id).secret.isEmpty())
            return {};
        route.prepend(id);
    }
    if (route.isEmpty() || route.constFirst() != m_top)
        return {};
    return route;
}

// Down the route from the top frame, with a MAC for each hop made with that hop's own secret; the
// sequence number keeps a copied command from being taken twice.
void MainVideoWatcher::send(const QStringList& route, const QString& body)
{
    if (!m_page || route.isEmpty())
        return;
    const qint64 sequence = ++m_sequence;
    const QByteArray signedText = (QString::number(sequence) + u' ' + route.join(u'/') + u' ' + body).toUtf8();
    QJsonArray macs;
    for (const QString& hop : route)
        macs.append(QString::fromLatin1(
            QMessageAuthenticationCode::hash(signedText, m_frames.value(hop).secret, QCryptographicHash::Sha256)
                .toHex()));
    const QJsonObject command{{QStringLiteral("sequence"), sequence},
                              {QStringLiteral("route"), QJsonArray::fromStringList(route)},
                              {QStringLiteral("body"), body},
                              {QStringLiteral("macs"), macs}};
    m_page->runJavaScript(
        QStringLiteral("globalThis.tivoraMainVideo && globalThis.tivoraMainVideo(%1), 0").arg(compactJson(command)),
        QWebEngineScript::ApplicationWorld);
}

}  // namespace tivora::web
