// SPDX-License-Identifier: MIT
#include "toolkit/screen_saver.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QWebEnginePage>

namespace tivora::toolkit {

namespace {

// Keeps the screen saver inhibited over D-Bus while at least one watched page is audible. Page
// signals feed setPlaying(), which updates the set of audible pages and then calls inhibit() or
// release(). Both can be called repeatedly, because the cookie and the pending flag record what
// has been asked for. The cookie arrives in an asynchronous reply, so a stop or quit in the
// meantime is settled there.
constexpr auto kService = "org.freedesktop.ScreenSaver";
constexpr auto kPath = "/org/freedesktop/ScreenSaver";
// A quitting program waits this long at most for the screen saver to take its release.
constexpr int kReleaseTimeoutMs = 2000;

QDBusMessage screenSaverCall(const char* method)
{
    // The interface has the same name as the service, hence kService twice.
    return QDBusMessage::createMethodCall(QLatin1StringView(kService), QLatin1StringView(kPath),
                                          QLatin1StringView(kService), QLatin1StringView(method));
}

}  // namespace

ScreenSaverHold* ScreenSaverHold::instance()
{
    static constexpr auto kName = "tivora-screen-saver-hold";
    // Owned by the application and found by name, not kept in a static, so it can't outlive qApp.
    auto* hold = qApp->findChild<ScreenSaverHold*>(QLatin1StringView(kName), Qt::FindDirectChildrenOnly);
    if (!hold) {
        hold = new ScreenSaverHold(qApp);
        hold->setObjectName(QLatin1StringView(kName));
    }
    return hold;
}

ScreenSaverHold::ScreenSaverHold(QObject* parent) : QObject(parent)
{
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        m_quitting = true;
        release();
    });
}

ScreenSaverHold::~ScreenSaverHold()
{
    // Covers an end without aboutToQuit; after a normal quit the cookie is already 0 and release()
    // does nothing.
    m_quitting = true;
    release();
}

void ScreenSaverHold::watch(QWebEnginePage* page)
{
    connect(page, &QWebEnginePage::recentlyAudibleChanged, this,
            [this, page](bool audible) { setPlaying(page, audible); });
    // A page destroyed while audible would otherwise stay in the set and keep the hold.
    connect(page, &QObject::destroyed, this, [this, page] { setPlaying(page, false); });
}

void ScreenSaverHold::setPlaying(const QObject* page, bool playing)
{
    if (playing)
        m_playing.insert(page);
    else
        m_playing.remove(page);
    if (!m_playing.isEmpty())
        inhibit();
    else
        release();
}

void ScreenSaverHold::inhibit()
{
    if (m_cookie != 0 || m_requestPending || m_quitting)
        return;
    QDBusMessage call = screenSaverCall("Inhibit");
    call << QCoreApplication::applicationName() << QStringLiteral("Playing a TV channel");
    m_requestPending = true;
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        m_requestPending = false;
        const QDBusPendingReply<uint> reply = *finished;
        if (reply.isError())
            return;  // no screen saver on this desktop: nothing to hold
        m_cookie = reply.value();
        // Playback may have stopped while the request was on its way.
        if (m_playing.isEmpty() || m_quitting)
            release();
    });
}

void ScreenSaverHold::release()
{
    if (m_cookie == 0)
        return;
    QDBusMessage call = screenSaverCall("UnInhibit");
    call << m_cookie;
    // Cleared at once, so a second release() sends nothing and a later inhibit() can ask afresh.
    m_cookie = 0;
    if (m_quitting)
        QDBusConnection::sessionBus().call(call, QDBus::Block, kReleaseTimeoutMs);
    else
        QDBusConnection::sessionBus().send(call);
}

}  // namespace tivora::toolkit
