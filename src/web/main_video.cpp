// SPDX-License-Identifier: MIT
#include "web/main_video.h"

#include <QJsonDocument>
#include <QJsonObject>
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

// Runs in an isolated world of every frame, from the creation of its document: the page can
// neither read the secrets nor reach this world's timers, console, listeners or DOM wrappers, so
// it can neither fake the reports nor silence them. It wakes only once a medium of the frame has
// done something, and then checks once a second (at once on play and pause).
//
// A medium has played when its position moved while it was not paused. The frame offers the
// largest of its media that plays (a video by its area inside the frame's viewport, sound only
// with none), or else the one it offered last while that one is paused. It says which (an id of
// the frame's document and one of the element), what it does (playing; paused; stalled: not
// paused or ended, yet standing still for the whole stall window) and its area, each time that
// changes; "none" when it offers nothing or the document goes.
//
// Commands come from the program into the top frame's world and are passed on to every frame
// with window.postMessage under the command secret; this world's listener sees them first and
// keeps them from the page. To fill the view the frame that holds the video fixes it over its
// viewport and tells its parent, which fixes the frame element that sent that word over its own
// viewport, and so on up; every frame puts back what it changed before it follows a new order.
// The video that fills the view keeps the area it had in the page's own layout, so that a larger
// one that starts later still becomes the main one.
QString watcherSource(const QString& reportNonce, const QString& commandNonce, int stallWindowMs)
{
    return QStringLiteral(R"JS((function () {
  "use strict";
  const reportNonce = "%1", commandNonce = "%2", windowMs = %3;
  const isTop = window === window.top;
  const frameId = Array.from(crypto.getRandomValues(new Uint32Array(3)), (n) => n.toString(36)).join("");
  const say = (text) => console.info(reportNonce + " " + text);
  const ids = new WeakMap(), elements = new Map(), seen = new WeakMap(), styled = new Map();
  let nextId = 1, interval = 0, pending = false, offered = null, reported = "", reportedArea = 0, filling = false;
  let filled = null, filledArea = 0;

  function idOf(media) {
    let id = ids.get(media);
    if (!id) {
      id = String(nextId++);
      ids.set(media, id);
      elements.set(id, new WeakRef(media));
    }
    return id;
  }
  function elementOf(id) {
    const ref = elements.get(id);
    return ref ? ref.deref() : undefined;
  }
  function areaOf(media) {
    if (media === filled) return filledArea;
    if (media.localName !== "video") return 0;
    const r = media.getBoundingClientRect();
    const w = Math.min(r.right, innerWidth) - Math.max(r.left, 0);
    const h = Math.min(r.bottom, innerHeight) - Math.max(r.top, 0);
    return w > 0 && h > 0 ? Math.round(w * h) : 0;
  }

  function check() {
    pending = false;
    const now = performance.now();
    let best = null, bestArea = -1, bestStalled = false, kept = null;
    for (const media of document.querySelectorAll("video, audio")) {
      const t = media.currentTime;
      let state = seen.get(media);
      if (!state) {
        state = { t: t, at: now, played: false };
        seen.set(media, state);
      }
      if (media.paused || media.ended || t !== state.t) {
        if (!media.paused && t !== state.t) state.played = true;
        state.t = t;
        state.at = now;
      }
      if (!state.played) continue;
      if (media.paused || media.ended) {
        if (media === offered) kept = media;
        continue;
      }
      const area = areaOf(media);
      if (area > bestArea || (area === bestArea && media === offered)) {
        best = media;
        bestArea = area;
        bestStalled = now - state.at >= windowMs;
      }
    }
    offered = best || kept;
    const activity = best ? (bestStalled ? "stalled" : "playing") : kept ? "paused" : "none";
    const area = best ? bestArea : kept ? areaOf(kept) : 0;
    const text = offered ? idOf(offered) + " " + activity : "- none";
    if (text !== reported || Math.abs(area - reportedArea) * 8 > Math.max(reportedArea, 1)) {
      reported = text;
      reportedArea = area;
      say("video " + frameId + " " + text + " " + area);
    }
  }
  function soon() {
    if (!interval) interval = setInterval(check, 1000);
    if (!pending) {
      pending = true;
      setTimeout(check, 0);
    }
  }
  for (const type of ["play", "playing", "pause", "ended", "emptied", "loadeddata", "resize"])
    addEventListener(type, soon, true);
  addEventListener("timeupdate", () => { if (!interval) soon(); }, true);
  addEventListener("pagehide", () => {
    if (reported && reported !== "- none") say("video " + frameId + " - none 0");
    reported = "- none";
    reportedArea = 0;
  }, true);
  addEventListener("pageshow", (event) => {
    if (!event.persisted) return;
    if (isTop) say("document " + frameId);
    reported = "";
    soon();
  }, true);

  function cover(element, properties) {
    if (!styled.has(element)) styled.set(element, element.getAttribute("style"));
    for (const [name, value] of properties) element.style.setProperty(name, value, "important");
  }
  const fixedOverView = [["position", "fixed"], ["left", "0"], ["top", "0"], ["right", "auto"], ["bottom", "auto"],
    ["width", "100%"], ["height", "100%"], ["min-width", "0"], ["min-height", "0"], ["max-width", "none"],
    ["max-height", "none"], ["margin", "0"], ["padding", "0"], ["border", "0"], ["transform", "none"],
    ["z-index", "2147483647"], ["visibility", "visible"], ["opacity", "1"], ["display", "block"],
    ["background", "#000"]];
  function coverView(element, isMedia) {
    if (isMedia) {
      filled = null;
      filledArea = areaOf(element);
      filled = element;
    }
    cover(element, isMedia ? fixedOverView.concat([["object-fit", "contain"]]) : fixedOverView);
    if (document.documentElement) cover(document.documentElement, [["overflow", "hidden"], ["background", "#000"]]);
    if (!isTop) parent.postMessage({ key: commandNonce, up: true }, "*");
  }
  function restore() {
    filled = null;
    for (const [element, style] of styled) {
      if (style === null) element.removeAttribute("style");
      else element.setAttribute("style", style);
    }
    styled.clear();
  }
  function deliver(message) {
    if ("fill" in message) {
      restore();
      filling = message.fill === true;
      const media = filling && message.frame === frameId ? elementOf(message.video) : undefined;
      if (media) coverView(media, true);
    }
    if (message.action && message.frame === frameId) {
      const media = elementOf(message.video);
      if (media && (message.action === "play" || (message.action === "toggle" && media.paused))) {
        const started = media.play();
        if (started) started.catch(() => {});
      } else if (media) {
        media.pause();
      }
    }
    for (let i = 0; i < frames.length; ++i) frames[i].postMessage(message, "*");
  }
  addEventListener("message", (event) => {
    const message = event.data;
    if (!message || typeof message !== "object" || message.key !== commandNonce) return;
    event.stopImmediatePropagation();
    if (!message.up) {
      deliver(message);
    } else if (filling) {
      for (const frame of document.querySelectorAll("iframe, frame")) {
        if (frame.contentWindow === event.source) coverView(frame, false);
      }
    }
  }, true);

  if (isTop) {
    globalThis.tivoraMainVideo = (message) => {
      message.key = commandNonce;
      deliver(message);
    };
    say("document " + frameId);
  }
})();)JS")
        .arg(reportNonce, commandNonce)
        .arg(stallWindowMs);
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

MainVideoWatcher::MainVideoWatcher(QWebEnginePage* page)
    : QObject(page), m_page(page), m_reportNonce(newNonce()), m_commandNonce(newNonce())
{
    connect(page, &QWebEnginePage::renderProcessTerminated, this, [this] { forgetDocument(); });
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
    script.setSourceCode(watcherSource(m_reportNonce, m_commandNonce, m_stallWindowMs));
    scripts.insert(script);
}

bool MainVideoWatcher::takeConsoleMessage(const QString& message)
{
    if (message.size() <= m_reportNonce.size() || !message.startsWith(m_reportNonce) ||
        message.at(m_reportNonce.size()) != u' ')
        return false;
    const QList<QStringView> words = QStringView(message).mid(m_reportNonce.size() + 1).split(u' ');
    if (words.size() == 2 && words.at(0) == u"document") {
        forgetDocument();
        Q_EMIT documentChanged();
    } else if (words.size() == 5 && words.at(0) == u"video") {
        const QString frame = words.at(1).toString();
        const QStringView activity = words.at(3);
        if (activity == u"none") {
            m_offers.remove(frame);
        } else {
            Offer& offer = m_offers[frame];
            offer.frame = frame;
            offer.video = words.at(2).toString();
            offer.activity = activity == u"playing"   ? Activity::Playing
                             : activity == u"stalled" ? Activity::Stalled
                                                      : Activity::Paused;
            offer.area = words.at(4).toLongLong();
        }
        choose();
    }
    return true;
}

MainVideoState MainVideoWatcher::state() const
{
    return stateOf(m_main.isValid(), m_main.activity == Activity::Paused);
}

void MainVideoWatcher::forgetDocument()
{
    m_offers.clear();
    choose();
}

// The largest video that plays (a stalled one still means to); the main one stays while it is
// paused, until a larger one plays, and wins among equals. Without either, the largest paused one.
void MainVideoWatcher::choose()
{
    const Offer* best = nullptr;
    for (const Offer& offer : std::as_const(m_offers)) {
        const bool isMain = offer.isSameVideo(m_main);
        if ((offer.activity != Activity::Paused || isMain) &&
            (!best || offer.area > best->area || (offer.area == best->area && isMain)))
            best = &offer;
    }
    if (!best) {
        for (const Offer& offer : std::as_const(m_offers)) {
            if (!best || offer.area > best->area)
                best = &offer;
        }
    }
    const Offer previous = std::exchange(m_main, best ? *best : Offer{});
    const bool sameVideo = previous.isValid() && m_main.isSameVideo(previous);
    if (m_fillsView && m_main.isValid() && !sameVideo)
        sendFill();
    const MainVideoState before = stateOf(previous.isValid(), previous.activity == Activity::Paused);
    if (state() != before)
        Q_EMIT stateChanged(state());
    if (!m_main.isValid() || (sameVideo && previous.activity == m_main.activity))
        return;
    if (m_main.activity == Activity::Playing)
        Q_EMIT playing();
    else if (m_main.activity == Activity::Stalled)
        Q_EMIT stalled();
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
    send(compactJson({{QStringLiteral("frame"), m_main.frame},
                      {QStringLiteral("video"), m_main.video},
                      {QStringLiteral("action"), action}}));
}

void MainVideoWatcher::setFillsView(bool fills)
{
    if (fills == m_fillsView)
        return;
    m_fillsView = fills;
    sendFill();
}

void MainVideoWatcher::sendFill()
{
    const bool fill = m_fillsView && m_main.isValid();
    send(compactJson({{QStringLiteral("fill"), fill},
                      {QStringLiteral("frame"), fill ? m_main.frame : QString()},
                      {QStringLiteral("video"), fill ? m_main.video : QString()}}));
}

void MainVideoWatcher::send(const QString& messageJson)
{
    if (m_page)
        m_page->runJavaScript(
            QStringLiteral("globalThis.tivoraMainVideo && globalThis.tivoraMainVideo(%1), 0").arg(messageJson),
            QWebEngineScript::ApplicationWorld);
}

}  // namespace tivora::web
