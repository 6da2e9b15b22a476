// SPDX-License-Identifier: MIT
// Pages that misbehave on purpose: a script that never returns, dialog loops, requests for every
// device, downloads, printing, a certificate nobody trusts, a storm of pop-ups. None of them may
// hold a pane, the program or the desktop.
#include "support/local_http_server.h"
#include "support/local_https_server.h"
#include "support/recording_launcher.h"
#include "support/test_main.h"
#include "support/test_media.h"
#include "support/web_view_helpers.h"
#include "toolkit/properties.h"
#include "web/system_events.h"
#include "web/web_pane.h"

#include <QWebEngineView>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QInputDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEngineCertificateError>
#include <QWebEngineDownloadRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <memory>
#include <optional>

using tivora::test::clickElement;
using tivora::test::evaluate;
using tivora::test::evaluateText;
using tivora::test::shownPane;
using tivora::web::WebPane;

namespace {

// Milliseconds. An upper bound, not a delay: the waits that use it end as soon as their condition
// holds, so the full time is spent only when a check is about to fail.
constexpr int kTimeout = 15000;
// Milliseconds slept in full wherever a test has to show that something does not happen, such as a
// second request or a late window. Shortening it makes those checks weaker, not just faster.
constexpr int kQuietPeriod = 1500;

// Wraps whatever the caller passes after the head, which may start with a title or bring its own
// body element. The declared charset matters for scripts and texts holding characters outside
// ASCII.
QByteArray page(const QByteArray& body)
{
    return "<!doctype html><html><head><meta charset=\"utf-8\"></head>" + body + "</html>";
}

// The script goes into a double-quoted attribute as it is, so it may use single quotes but no
// double ones. The id doubles as the label, and block display with a fixed size stacks several
// buttons without overlap.
QByteArray button(const QByteArray& id, const QByteArray& onclick)
{
    return "<button id=\"" + id + "\" style=\"display:block;width:300px;height:40px\" onclick=\"" + onclick + "\">" +
           id + "</button>";
}

// The dialogs pages have opened that are on screen now.
QList<QDialog*> pageDialogs()
{
    // topLevelWidgets() also lists dialogs that have a parent, because a dialog is a window of its
    // own, and it lists hidden ones too. Hence the visibility test: a dialog already answered but
    // not yet deleted does not count.
    QList<QDialog*> found;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible())
            found.append(dialog);
    }
    return found;
}

// The engine waits for a dialog's answer inside a nested event loop, so whatever the user does
// while a dialog is open runs from there: from a timer, as the user's input would.
class WhileADialogIsOpen final : public QObject {
public:
    // Polls every 50 ms and runs the action once, on the first dialog found; later dialogs are
    // left alone. The action usually captures locals of the test by reference, so these have to be
    // declared before this object.
    explicit WhileADialogIsOpen(std::function<void(QDialog*)> action) : m_action(std::move(action))
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (pageDialogs().isEmpty())
                return;
            // Stopped before the action runs, because an action may spin an event loop itself (one
            // of them waits 300 ms for the dialog to be drawn). A timer still running would then
            // enter the action a second time.
            m_timer.stop();
            m_action(pageDialogs().constFirst());
            // Set last, so that a test which has seen done() can read what the action recorded,
            // without meeting a half-finished action.
            m_done = true;
        });
        m_timer.start(50);
    }
    bool done() const { return m_done; }

private:
    QTimer m_timer;
    std::function<void(QDialog*)> m_action;
    bool m_done = false;
};

// The load of this address, not a late word of the page before it, has ended: true if it loaded.
bool loadsAndFinishes(QWebEngineView& pane, const QString& address)
{
    // Three states: empty while the load is still going, false once it has failed or been stopped,
    // true once it has succeeded.
    std::optional<bool> loaded;
    const auto connection =
        QObject::connect(pane.page(), &QWebEnginePage::loadingChanged, &pane, [&](const QWebEngineLoadingInfo& info) {
            // Both sides are QUrl, so the address is compared in parsed form and not as the text
            // given. The started status is skipped because it says nothing about the outcome; the
            // end of another page's load is skipped by the address.
            if (info.url() == QUrl(address) && info.status() != QWebEngineLoadingInfo::LoadStartedStatus)
                loaded = info.status() == QWebEngineLoadingInfo::LoadSucceededStatus;
        });
    // The connection is made first, so that no signal of this load can be missed.
    WebPane::of(pane).navigate(address);
    const bool ended = QTest::qWaitFor([&] { return loaded.has_value(); }, kTimeout);
    // The lambda writes to a local variable. Left connected, it would write into a dead stack
    // frame at the page's next load.
    QObject::disconnect(connection);
    // The order matters: after a timeout the optional is empty and must not be dereferenced.
    return ended && *loaded;
}

qint64 rendererOf(QWebEngineView& pane)
{
    // The predicate stores the process id as it tests it, so the value returned is the one that
    // ended the wait. A renderer may not exist yet at the first call, in which case the id is 0
    // and the wait goes on.
    qint64 pid = 0;
    // 0 when no renderer came, which the callers' checks then report.
    return QTest::qWaitFor([&] { return (pid = pane.page()->renderProcessPid()) > 0; }, kTimeout) ? pid : 0;
}

// A site on 127.0.0.1 that takes each request at once and answers it (a page titled with its
// target) only once the test lets it: meanwhile the next document's load has started and the
// page being left is still there.
class HeldSite final : public QObject {
public:
    HeldSite()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One signal may stand for several waiting connections, so the queue is emptied each
            // time. Each socket deletes itself on disconnection, which is why the held ones are
            // kept as QPointer.
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
            }
        });
        // Port 0 lets the system pick a free port, which url() reads back. A constructor has no
        // test to fail with QVERIFY, so failing to listen ends the program.
        if (!m_server.listen(QHostAddress::LocalHost, 0))
            qFatal("HeldSite: cannot listen on 127.0.0.1");
    }

    QString url(const QString& target) const
    {
        // The target has to begin with a slash, as it follows the port directly.
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(target);
    }
    bool wasAskedFor(const QByteArray& target) const { return m_targets.contains(target); }
    void release()
    {
        // The flag is set before the held sockets are answered, so a request coming in later is
        // answered at once. Taking the list out of the member leaves it empty, and a second call
        // answers nobody twice.
        m_released = true;
        for (const QPointer<QTcpSocket>& socket : std::exchange(m_held, {}))
            answer(socket);
    }

private:
    void onReadyRead(QTcpSocket* socket)
    {
        // A request may arrive in pieces. What has come so far is kept on the socket as a dynamic
        // property, so several connections can be read side by side without a table of buffers.
        const QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
        socket->setProperty("buffer", buffer);
        // The blank line ends the headers. Until it has come, nothing is recorded, so
        // wasAskedFor() reports complete requests only.
        if (!buffer.contains("\r\n\r\n"))
            return;
        // The second word of the request line: "GET /next.htm HTTP/1.1" gives "/next.htm".
        // value(1) yields an empty target for a malformed line where an index would go out of
        // bounds.
        socket->setProperty("target", buffer.left(buffer.indexOf("\r\n")).split(' ').value(1));
        m_targets.append(socket->property("target").toByteArray());
        if (m_released)
            answer(socket);
        else
            m_held.append(socket);
    }

    static void answer(QTcpSocket* socket)
    {
        // Null when the client dropped the connection while its request was held: the socket has
        // then deleted itself and the QPointer was cleared.
        if (!socket)
            return;
        // The title repeats the target, so a test can tell from the pane's title which document
        // has arrived.
        const QByteArray body = "<!doctype html><title>" + socket->property("target").toByteArray() + "</title>";
        socket->write(
            "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nCache-Control: no-store\r\nConnection: "
            "close\r\nContent-Length: " +
            QByteArray::number(body.size()) + "\r\n\r\n" + body);
        // Closes only after the bytes just written have been sent, so the answer is not cut short.
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QList<QByteArray> m_targets;
    QList<QPointer<QTcpSocket>> m_held;
    // False while requests are collected in m_held, true for good after release().
    bool m_released = false;
};

// Leave-page handlers that ask the viewer to stay, each doing something first.
void addLeavePageHandlerRows()
{
    // Shared by the two tests that take a handler column. Each value is JavaScript that
    // leavePageHandler() puts in front of its own statements, so it has to end with a semicolon or
    // be empty.
    QTest::addColumn<QByteArray>("handler");
    QTest::newRow("asks to stay") << QByteArray();
    // A history entry the page rewrites is no document committed: the page is still being left.
    QTest::newRow("asks to stay, rewriting its history entry")
        << QByteArray("history.replaceState({n: 1}, '', '?left');");
    QTest::newRow("asks to stay, adding a history entry") << QByteArray("history.pushState({n: 2}, '', '?pushed');");
    // Nor is an event the page makes up, whatever the pane's own script takes it for.
    QTest::newRow("asks to stay, after a made-up pageshow")
        << QByteArray("dispatchEvent(new PageTransitionEvent('pageshow', {persisted: true}));");
}

QByteArray leavePageHandler(const QByteArray& handler)
{
    // Asks in several ways at once: the event is cancelled, returnValue is set and a string is
    // returned. The extra statements run before that, so whatever they do to the page has happened
    // by the time it asks.
    return "addEventListener('beforeunload', e => { " + handler +
           " e.preventDefault(); e.returnValue = 'stay'; return 'stay'; });";
}

// A script that tells the server it has started, then never returns.
constexpr auto kHangNow = "fetch('/busy'); for (;;) {}";

}  // namespace

// The cases do not build on one another: each makes its own server and its own pane. Whatever a
// case changes on the shared profile it has to undo, as nextChannelAskingAtOnce_showsItsDialog
// does with its script.
class HostilePagesTest final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void hungPage_theUsersNextRequestLoadsInAFreshRenderer_data();
    void hungPage_theUsersNextRequestLoadsInAFreshRenderer();
    void pageThatHangsWhileTheUserWaits_isEndedAndNamed_andF6TriesItAgain_data();
    void pageThatHangsWhileTheUserWaits_isEndedAndNamed_andF6TriesItAgain();

    void dialogLoop_showsOneModelessDialogNamingTheSite_thenTheRestAreCancelled_data();
    void dialogLoop_showsOneModelessDialogNamingTheSite_thenTheRestAreCancelled();
    void zapOrReload_closesTheOpenDialog_data();
    void zapOrReload_closesTheOpenDialog();
    void nextChannelAskingAtOnce_showsItsDialog();
    void beforeUnloadHandler_neverHoldsUpAZap_data();
    void beforeUnloadHandler_neverHoldsUpAZap();
    void beforeUnloadHandler_neverHoldsUpAReloadThePaneMakesByItself();
    void beforeUnloadHandler_ofAPageThatHasShownADialog_neverHoldsUpAReloadThePaneMakesByItself_data();
    void beforeUnloadHandler_ofAPageThatHasShownADialog_neverHoldsUpAReloadThePaneMakesByItself();
    void historyChangeByThePageLeft_afterTheNextLoadStarted_doesNotLetItAsk();
    void pageTextInADialog_isPlainTextCutToLength_andOpensNoFile_data();
    void pageTextInADialog_isPlainTextCutToLength_andOpensNoFile();
    void paneClosedWhileItsDialogIsOpen_takesTheDialogAlong();

    void everyPermissionRequest_isRefusedAtOnce();
    void downloads_areCancelledWithoutWritingAnything_data();
    void downloads_areCancelledWithoutWritingAnything();
    void printRequest_opensNothing();
    void certificateError_isRefusedWithoutAPrompt();
    void popUpStorm_reachesTheBrowserOncePerClick_data();
    void popUpStorm_reachesTheBrowserOncePerClick();
};

void HostilePagesTest::hungPage_theUsersNextRequestLoadsInAFreshRenderer_data()
{
    QTest::addColumn<QByteArray>("hungPage");
    QTest::addColumn<bool>("reload");  // the user's F6 instead of a zap
    QTest::addColumn<QByteArray>("expected");
    // The script runs while the document is being parsed and never returns, so this load never
    // finishes.
    const QByteArray whileLoading = page(QByteArray("<title>stuck</title><script>") + kHangNow + "</script>");
    // The 200 ms timer lets the load finish first, so the page hangs as a complete document.
    const QByteArray afterLoading =
        page(QByteArray("<title>stuck</title><script>setTimeout(() => { ") + kHangNow + " }, 200)</script>");
    QTest::newRow("zap, hung while loading") << whileLoading << false << QByteArray("/next.htm");
    QTest::newRow("zap, hung after loading") << afterLoading << false << QByteArray("/next.htm");
    // A reload brings back the same page, so the expected path is that of the hung page itself,
    // which hangs again 200 ms after it returns.
    QTest::newRow("reload, hung after loading") << afterLoading << true << QByteArray("/stuck.htm");
}

void HostilePagesTest::hungPage_theUsersNextRequestLoadsInAFreshRenderer()
{
    QFETCH(QByteArray, hungPage);
    QFETCH(bool, reload);
    QFETCH(QByteArray, expected);
    LocalHttpServer server;
    server.setPage("/stuck.htm", hungPage);
    const auto pane = shownPane();
    // loadsAndFinishes() would not do here: in the first row the load has no end. The request for
    // /busy, sent just before the endless loop, tells that the page has reached it.
    WebPane::of(*pane).navigate(server.baseUrl() + QStringLiteral("/stuck.htm"));
    QTRY_VERIFY_WITH_TIMEOUT(server.targets().contains("/busy"), kTimeout);
    const qint64 hungRenderer = rendererOf(*pane);
    // Created only after the page hangs, so it counts terminations that follow the user's request.
    QSignalSpy terminations(pane->page(), &QWebEnginePage::renderProcessTerminated);
    // Forgets the first request for /stuck.htm. Without this the check further down, that the page
    // is not asked for again, could not tell the old request from a new one.
    server.clear();

    if (reload)
        WebPane::of(*pane).reload();
    else
        WebPane::of(*pane).navigate(server.baseUrl() + QString::fromLatin1(expected));

    QTRY_COMPARE_WITH_TIMEOUT(terminations.size(), 1, kTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(pane->url().path(), QString::fromLatin1(expected), kTimeout);
    // No page is set for /next.htm here; the check relies on the server titling such an answer
    // with its path.
    QTRY_COMPARE_WITH_TIMEOUT(pane->title(), reload ? QStringLiteral("stuck") : QString::fromLatin1(expected),
                              kTimeout);
    // A different process id shows that the page did not come from the hung process after all.
    QVERIFY(rendererOf(*pane) != hungRenderer);
    // Left out for a reload, where /stuck.htm is the page asked for and hangs again, so neither
    // the absence of its request nor a script's answer could be expected.
    if (!reload) {
        // The ended renderer is not mistaken for a crash: the hung page is not brought back.
        QTest::qWait(kQuietPeriod);
        QVERIFY2(!server.targets().contains("/stuck.htm"), server.targets().join(' ').constData());
        QCOMPARE(terminations.size(), 1);
        QCOMPARE(evaluateText(*pane, QStringLiteral("document.title")), QString::fromLatin1(expected));
    }
}

void HostilePagesTest::pageThatHangsWhileTheUserWaits_isEndedAndNamed_andF6TriesItAgain_data()
{
    // The target is used three ways: to set the page, to build the address and to count requests.
    // It must therefore be the exact text the server receives, query included.
    QTest::addColumn<QByteArray>("target");
    QTest::newRow("plain address") << QByteArray("/later.htm");
    // Asked for again exactly as given, not in QUrl's rewritten form (%25u0054).
    QTest::newRow("address with %u escapes") << QByteArray("/later.htm?title=%u0054%u5728&room=x");
}

void HostilePagesTest::pageThatHangsWhileTheUserWaits_isEndedAndNamed_andF6TriesItAgain()
{
    QFETCH(QByteArray, target);
    LocalHttpServer server;
    // The hang begins 300 ms after the script has run, which leaves the load time to succeed;
    // loadsAndFinishes() below depends on that.
    server.setPage(
        target, page(QByteArray("<title>later</title><script>setTimeout(() => { ") + kHangNow + " }, 300)</script>"));
    const auto pane = shownPane();
    const QString address = server.baseUrl() + QString::fromLatin1(target);
    QVERIFY(loadsAndFinishes(*pane, address));
    QTRY_VERIFY_WITH_TIMEOUT(server.targets().contains("/busy"), kTimeout);
    QSignalSpy terminations(pane->page(), &QWebEnginePage::renderProcessTerminated);

    // Longer than kTimeout, because nothing is asked of the pane from here on: it has to find out
    // by itself that the page no longer answers, and then end it.
    QTRY_COMPARE_WITH_TIMEOUT(terminations.size(), 1, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(pane->title(), QStringLiteral("页面无响应"), kTimeout);
    const QString text = evaluateText(*pane, QStringLiteral("document.body.innerText"));
    // The address is looked for as it was given. In the second row this fails if the notice shows
    // the %u escapes in a rewritten form.
    QVERIFY2(text.contains(QStringLiteral("此页面已停止响应")) && text.contains(address), qPrintable(text));
    // One request so far: the pane has shown its notice without trying the page again on its own.
    QCOMPARE(server.targets().count(target), 1);

    // The pane now shows its notice, yet the reload has to go to the address that hung. The second
    // request with the very same target proves it, and the title shows that the page has replaced
    // the notice.
    WebPane::of(*pane).reload();
    QTRY_COMPARE_WITH_TIMEOUT(server.targets().count(target), 2, kTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(pane->title(), QStringLiteral("later"), kTimeout);
}

void HostilePagesTest::dialogLoop_showsOneModelessDialogNamingTheSite_thenTheRestAreCancelled_data()
{
    // The call is JavaScript placed inside the page's loop, so it can use the loop variable i.
    // Both answers are empty for alert, which returns nothing worth comparing; the answer checks
    // are then skipped.
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("firstAnswer");  // JSON of what the page got from the dialog answered with OK
    QTest::addColumn<QString>("laterAnswer");  // and from each one after it
    QTest::newRow("alert") << QStringLiteral("alert('message ' + i)") << QString() << QString();
    QTest::newRow("confirm") << QStringLiteral("confirm('question ' + i)") << QStringLiteral("true")
                             << QStringLiteral("false");
    QTest::newRow("prompt") << QStringLiteral("prompt('question ' + i, 'default')") << QStringLiteral("\"typed\"")
                            << QStringLiteral("null");
}

void HostilePagesTest::dialogLoop_showsOneModelessDialogNamingTheSite_thenTheRestAreCancelled()
{
    QFETCH(QString, call);
    QFETCH(QString, firstAnswer);
    QFETCH(QString, laterAnswer);
    LocalHttpServer server;
    // The loop asks 50 times in a row from a single task and stores each result, so the number of
    // answers tells how far the script has come.
    server.setPage("/loop.htm", page("<title>loop</title><script>window.answers = []; setTimeout(() => { "
                                     "for (let i = 0; i < 50; ++i) answers.push(" +
                                     call.toUtf8() + "); }, 0)</script>"));
    const auto pane = shownPane();
    // A second window of the program, typed into while the dialog is open. A modal dialog would
    // block this input.
    QLineEdit other;
    other.show();
    // What is seen while the dialog is open; checked once it is answered.
    Qt::WindowModality modality = Qt::ApplicationModal;
    QWidget* modalWidget = nullptr;
    QWidget* owner = nullptr;
    QString title, defaultText, okText;
    QString otherTyped;
    qsizetype dialogsOnScreen = 0;
    // Nothing is checked in here, since a failing QCOMPARE would return from the lambda and not
    // from the test. The values are recorded and compared later; modality starts as
    // ApplicationModal, the value that must not be found.
    WhileADialogIsOpen user([&](QDialog* dialog) {
        modality = dialog->windowModality();
        modalWidget = QApplication::activeModalWidget();
        owner = dialog->parentWidget();
        title = dialog->windowTitle();
        // Meanwhile the other windows take input.
        QTest::keyClicks(&other, QStringLiteral("123"));
        otherTyped = other.text();
        dialogsOnScreen = pageDialogs().size();
        // A prompt comes as an input dialog, alert and confirm as a message box. The default text
        // is read before "typed" replaces it.
        if (auto* input = qobject_cast<QInputDialog*>(dialog)) {
            defaultText = input->textValue();
            input->setTextValue(QStringLiteral("typed"));
            input->accept();
        } else if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
            okText = box->button(QMessageBox::Ok)->text();
            box->button(QMessageBox::Ok)->click();
        }
    });
    WebPane::of(*pane).navigate(server.baseUrl() + QStringLiteral("/loop.htm"));

    QTRY_VERIFY_WITH_TIMEOUT(user.done(), kTimeout);
    // Checked in two ways: the dialog's own modality, and that the application had no active modal
    // widget, which would also reveal one other than this dialog.
    QCOMPARE(modality, Qt::NonModal);
    QCOMPARE(modalWidget, nullptr);
    QCOMPARE(owner, pane->window());
    QVERIFY2(title.contains(QStringLiteral("127.0.0.1")) && title.contains(QStringLiteral("网页消息")),
             qPrintable(title));
    QCOMPARE(otherTyped, QStringLiteral("123"));
    QCOMPARE(dialogsOnScreen, 1);
    if (call.startsWith(u"prompt"))
        QCOMPARE(defaultText, QStringLiteral("default"));
    else
        QCOMPARE(okText, QStringLiteral("确定"));

    // The helper answers one dialog and then stops, so reaching 50 shows that the other 49 calls
    // returned without anybody answering them.
    QTRY_COMPARE_WITH_TIMEOUT(evaluate(*pane, QStringLiteral("answers.length")).value_or(0).toInt(), 50, kTimeout);
    QCOMPARE(pageDialogs().size(), 0);
    if (!firstAnswer.isEmpty()) {
        QCOMPARE(evaluateText(*pane, QStringLiteral("JSON.stringify(answers[0])")), firstAnswer);
        // The set folds the 49 later answers into their distinct values. For confirm the result
        // must be [false], for prompt [null]; one differing answer would add a second element.
        QCOMPARE(evaluateText(*pane, QStringLiteral("JSON.stringify([...new Set(answers.slice(1))])")),
                 QStringLiteral("[%1]").arg(laterAnswer));
    }
}

void HostilePagesTest::zapOrReload_closesTheOpenDialog_data()
{
    QTest::addColumn<bool>("reload");
    QTest::newRow("zap") << false;
    QTest::newRow("reload") << true;
}

void HostilePagesTest::zapOrReload_closesTheOpenDialog()
{
    QFETCH(bool, reload);
    LocalHttpServer server;
    // The loop has no end, so the page can never finish by itself. Only leaving it gets the pane
    // out.
    server.setPage("/alert.htm", page("<title>alert</title><script>setTimeout(() => { for (;;) alert('again'); }, 0)"
                                      "</script>"));
    const auto pane = shownPane();
    WhileADialogIsOpen user([&](QDialog*) {
        // Called while the dialog is open, so the first request for /alert.htm is forgotten and
        // the one expected after a reload must be new. The action does not answer the dialog: the
        // zap or reload has to close it.
        server.clear();
        if (reload)
            WebPane::of(*pane).reload();
        else
            WebPane::of(*pane).navigate(server.baseUrl() + QStringLiteral("/next.htm"));
    });
    WebPane::of(*pane).navigate(server.baseUrl() + QStringLiteral("/alert.htm"));

    QTRY_VERIFY_WITH_TIMEOUT(user.done(), kTimeout);
    const QByteArray expected = reload ? "/alert.htm" : "/next.htm";
    QTRY_VERIFY_WITH_TIMEOUT(server.targets().contains(expected), kTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(pane->url().path(), QString::fromLatin1(expected), kTimeout);
    // The title is read only after a zap. After a reload the page's endless loop of alerts may
    // keep a script from being answered.
    if (reload)  // the reloaded page may show its one dialog again, and nothing else
        QVERIFY(pageDialogs().size() <= 1);
    else
        QTRY_COMPARE_WITH_TIMEOUT(evaluateText(*pane, QStringLiteral("document.title")), QStringLiteral("/next.htm"),
                                  kTimeout);
}

void HostilePagesTest::pageTextInADialog_isPlainTextCutToLength_andOpensNoFile_data()
{
    QTest::addColumn<QString>("function");
    QTest::newRow("alert") << QStringLiteral("alert");
    QTest::newRow("confirm") << QStringLiteral("confirm");
    QTest::newRow("prompt") << QStringLiteral("prompt");
}

// Markup in a page's message would make a label load its images, local files included: here a
// FIFO, whose opening the test sees (a reader's open waits for a writer, which the test plays).
void HostilePagesTest::pageTextInADialog_isPlainTextCutToLength_andOpensNoFile()
{
    QFETCH(QString, function);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray fifo = QFile::encodeName(dir.filePath(QStringLiteral("picture.png")));
    // Opening a FIFO for reading shows up at its other end, which reading an ordinary file would
    // not.
    QVERIFY(::mkfifo(fifo.constData(), 0600) == 0);
    std::atomic<bool> opened = false;
    std::atomic<bool> stop = false;
    // With O_NONBLOCK, opening for writing fails at once while nobody has the FIFO open for
    // reading, so a success means that somebody does. Closing it again lets that reader see the
    // end of the file and not wait for data. The flags are atomic because two threads use them.
    std::thread writer([&] {
        while (!stop) {
            if (const int fd = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK); fd >= 0) {
                opened = true;
                ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    // Three kinds of markup: an image that would open the FIFO, bold text that would lose its
    // tags, and a link. If a label treated the text as rich, at least the first two would leave a
    // trace.
    const QString markup =
        QStringLiteral("<img src=\"%1\"><b>bold</b><a href=\"file:///\">link</a>").arg(QString::fromLocal8Bit(fifo));
    // The markup comes first, so that it survives the cut and the checks can look for it at the
    // start.
    const QString message = markup + QString(3000, u'x');
    LocalHttpServer server;
    // JSON does the quoting. The one-element array becomes ["..."], and mid(1) with chopped(1)
    // takes off the brackets, leaving a string literal that can stand as the function's argument.
    server.setPage(
        "/text.htm",
        page("<title>text</title><script>setTimeout(() => " + function.toUtf8() + "(" +
             QJsonDocument(QJsonArray{message}).toJson(QJsonDocument::Compact).mid(1).chopped(1) + "), 0)</script>"));
    const auto pane = shownPane();
    QString shown;
    Qt::TextFormat format = Qt::AutoText;
    WhileADialogIsOpen user([&](QDialog* dialog) {
        QTest::qWait(300);  // drawn, as the user sees it
        const auto labels = dialog->findChildren<QLabel*>();
        // The dialog's layout is not assumed: the label is recognised by a word of the message. If
        // none matched, format would stay AutoText and the comparison below would fail.
        for (QLabel* label : labels) {
            if (label->text().contains(u"bold")) {
                shown = label->text();
                format = label->textFormat();
            }
        }
        dialog->reject();
    });
    WebPane::of(*pane).navigate(server.baseUrl() + QStringLiteral("/text.htm"));
    QTRY_VERIFY_WITH_TIMEOUT(user.done(), kTimeout);
    // The thread is ended and joined before the checks that follow, as each of them returns on
    // failure and destroying a joinable std::thread ends the program.
    stop = true;
    writer.join();

    QVERIFY2(!opened, "the dialog opened a local file named by the page");
    QCOMPARE(format, Qt::PlainText);
    // The tags must appear as typed, and an ellipsis must mark the cut. The last check rules out a
    // full message with the ellipsis merely appended.
    QVERIFY2(shown.startsWith(markup), qPrintable(shown.left(200)));
    QVERIFY(shown.endsWith(u'…'));
    QVERIFY(shown.size() < message.size());
}

// A channel zapped to that asks in its first script: its dialog is its own, not the one left's.
void HostilePagesTest::nextChannelAskingAtOnce_showsItsDialog()
{
    LocalHttpServer server;
    const auto pane = shownPane();
    // The engine runs the pane's own script from a task of its own once a document commits, and
    // may run the page's first script before it; this one runs before it every time.
    QWebEngineScript first;
    first.setSourceCode(
        QStringLiteral("if (location.pathname === '/asks.htm') { window.answers = [];"
                       " for (let i = 0; i < 20; ++i) answers.push(confirm('question ' + i)); }"));
    // Runs as soon as the document exists, ahead of the page's own scripts. The main world makes
    // its answers variable an ordinary global of the page.
    first.setInjectionPoint(QWebEngineScript::DocumentCreation);
    first.setWorldId(QWebEngineScript::MainWorld);
    QWebEngineScriptCollection& scripts = *pane->page()->profile()->scripts();
    scripts.insert(first);
    // The script sits in the profile, not in this page, so without removal it would also be run in
    // the pages of later tests. The guard removes it even when a check returns early.
    const auto removeScript = qScopeGuard([&] { scripts.remove(first); });
    // Gives the pane a page to leave; without one, the next channel's question could not be
    // confused with that of a page before it.
    QVERIFY(loadsAndFinishes(*pane, server.baseUrl() + QStringLiteral("/before.htm")));
    QString question;
    WhileADialogIsOpen user([&](QDialog* dialog) {
        if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
            question = box->text();
            box->button(QMessageBox::Ok)->click();
        }
    });

    WebPane::of(*pane).navigate(server.baseUrl() + QStringLiteral("/asks.htm"));

    QTRY_VERIFY_WITH_TIMEOUT(user.done(), kTimeout);
    // A question that overtakes the engine's word that the page has changed is still taken for
    // the page being left's (Qt 6.8 sends the two on separate channels): one is shown, and it
    // alone is answered OK.
    QVERIFY2(question.startsWith(u"question "), qPrintable(question));
    QTRY_COMPARE_WITH_TIMEOUT(evaluate(*pane, QStringLiteral("answers.length")).value_or(0).toInt(), 20, kTimeout);
    // "question " has nine characters, so "question 3" gives 3: the number of the call whose
    // dialog was shown.
    const int shown = question.mid(9).toInt();
    // Each answer is compared with what it should be: true for the call shown, false for the rest.
    // With question 3 shown, answer 3 is true and the others false, so the map gives twenty times
    // true, which is the text expected.
    QCOMPARE(evaluateText(
                 *pane, QStringLiteral("JSON.stringify(answers.map((answer, i) => answer === (i === %1)))").arg(shown)),
             QStringLiteral("[%1]").arg(QStringList(20, QStringLiteral("true")).join(u',')));
}

void HostilePagesTest::beforeUnloadHandler_neverHoldsUpAZap_data() { addLeavePageHandlerRows(); }

void HostilePagesTest::beforeUnloadHandler_neverHoldsUpAZap()
{
    QFETCH(QByteArray, handler);
    LocalHttpServer server;
    server.setPage("/stay.htm",
                   page("<title>stay</title><body style=\"margin:0\">" + button("here", "window.clicked = true") +
                        "<script>" + leavePageHandler(handler) + "</script></body>"));
    const auto pane = shownPane();
    bool dialogSeen = false;
    // Watches both rounds. It is expected never to act, and if a box did appear, rejecting it
    // would keep the old page and also fail the checks on the address.
    WhileADialogIsOpen user([&](QDialog* dialog) {
        dialogSeen = true;
        dialog->reject();  // the viewer stays, as a box would make them
    });
    // Twice: the first zap must not leave the page believing it was left.
    for (const QByteArray next : {"/next.htm", "/after.htm"}) {
        QVERIFY(loadsAndFinishes(*pane, server.baseUrl() + QStringLiteral("/stay.htm")));
        // A page the user has touched is the one whose handler a browser would ask about.
        QVERIFY(clickElement(*pane, QStringLiteral("here")));
        // The click has to have reached the page before the zap is made, or the page would still
        // count as untouched and the handler would not be put to the test.
        QTRY_VERIFY_WITH_TIMEOUT(evaluate(*pane, QStringLiteral("window.clicked === true")).value_or(false).toBool(),
                                 kTimeout);

        WebPane::of(*pane).navigate(server.baseUrl() + QString::fromLatin1(next));
        QTRY_COMPARE_WITH_TIMEOUT(pane->url().path(), QString::fromLatin1(next), kTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(pane->title(), QString::fromLatin1(next), kTimeout);
        QVERIFY(!dialogSeen);
    }
}

// A channel the viewer clicked, whose page asks to stay, reloaded by the pane itself: after the
// computer woke, and after its video stood still. The viewer asked for nothing: no box, and the
// reload happens each time.
void HostilePagesTest::beforeUnloadHandler_neverHoldsUpAReloadThePaneMakesByItself()
{
    // The clip is made as fragmented MP4, the form Media Source Extensions accept. The codec
    // string in the page, avc1.4D401E, stands for H.264 Main profile at level 3.0, so the encoder
    // arguments and that string have to be changed together. No argument may contain a space,
    // since the list is split at spaces.
    QTemporaryDir media;
    const QString error = makeTestMedia(
        media.path(), QString::fromLatin1("-f lavfi -i testsrc2=size=320x240:rate=25 -t 2 -c:v libx264 -profile:v main "
                                          "-level 3.0 -pix_fmt yuv420p "
                                          "-movflags frag_keyframe+empty_moov+default_base_moof -f mp4 clip.mp4")
                          .split(u' '));
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QFile clip(media.filePath(QStringLiteral("clip.mp4")));
    QVERIFY(clip.open(QIODevice::ReadOnly));
    LocalHttpServer server;
    server.setResource("/clip.mp4", clip.readAll(), "video/mp4");
    // Two seconds of video through Media Source Extensions, then it waits for more that never
    // comes, as a stalled live stream does.
    server.setPage(
        "/513.htm",
        page("<title>channel</title><body style=\"margin:0\">" + button("here", "window.clicked = true") +
             "<video id=v muted playsinline style=\"width:320px;height:240px\"></video><script>"
             "window.load = Number(sessionStorage.getItem('load') || 0) + 1; sessionStorage.setItem('load', load);"
             "addEventListener('beforeunload', e => { history.replaceState({}, '', location.pathname);"
             " e.preventDefault(); e.returnValue = 'stay'; return 'stay'; });"
             "const v = document.getElementById('v'); const source = new MediaSource();"
             "v.src = URL.createObjectURL(source);"
             "source.addEventListener('sourceopen', async () => {"
             "  const buffer = source.addSourceBuffer('video/mp4; codecs=\"avc1.4D401E\"'); buffer.mode = 'sequence';"
             "  buffer.appendBuffer(await (await fetch('/clip.mp4')).arrayBuffer()); v.play(); });"
             "</script></body>"));
    const auto pane = shownPane();
    WebPane& web = WebPane::of(*pane);
    tivora::web::LoadRecovery::Options options;
    options.watchMedia = true;
    // The clip lasts two seconds, so playback stops and this window passes well within the waits
    // below.
    options.stallWindowMs = 3000;
    options.playbackGraceMs = 60000;
    options.policy.reloadDelaysMs = {300};
    web.setRecoveryOptions(options);
    bool dialogSeen = false;
    WhileADialogIsOpen user([&](QDialog* dialog) {
        dialogSeen = true;
        dialog->reject();
    });
    // Once the channel's document number `load` plays, the viewer clicks it.
    const auto touchedChannel = [&](int load) {
        // The page counts its loads in sessionStorage, which outlives a reload, so window.load
        // tells one document from the next at the same address. A position above 0.5 shows that
        // the video really runs.
        QTRY_VERIFY_WITH_TIMEOUT(evaluate(*pane, QStringLiteral("window.load === %1 && v.currentTime > 0.5").arg(load))
                                     .value_or(false)
                                     .toBool(),
                                 kTimeout);
        // Waits for the pane's own view of the video as well, which may lag behind what the page
        // reports.
        QTRY_COMPARE_WITH_TIMEOUT(web.mainVideoState(), tivora::web::MainVideoState::Playing, kTimeout);
        QVERIFY(clickElement(*pane, QStringLiteral("here")));
        QTRY_VERIFY_WITH_TIMEOUT(evaluate(*pane, QStringLiteral("window.clicked === true")).value_or(false).toBool(),
                                 kTimeout);
    };
    web.navigate(server.baseUrl() + QStringLiteral("/513.htm"));
    touchedChannel(1);

    // Stands in for the system's message: the test emits the signal itself.
    Q_EMIT testWeb().systemEvents().wokeFromSleep();
    // Counts all requests since the test began: the first is the navigation, the second the reload
    // after waking.
    QTRY_COMPARE_WITH_TIMEOUT(int(server.targets().count("/513.htm")), 2, 2 * kTimeout);
    // The new document knows nothing of the earlier click, so it is clicked again; otherwise the
    // next reload would leave an untouched page.
    touchedChannel(2);
    // Its video stands still two seconds in, and a reload follows the stall window.
    QTRY_COMPARE_WITH_TIMEOUT(int(server.targets().count("/513.htm")), 3, 2 * kTimeout);
    touchedChannel(3);
    // A second stall in a row has to lead to a reload too, although the options list just one
    // delay.
    QTRY_COMPARE_WITH_TIMEOUT(int(server.targets().count("/513.htm")), 4, 2 * kTimeout);
    touchedChannel(4);
    QVERIFY(!dialogSeen);
    QCOMPARE(pane->title(), QStringLiteral("channel"));
}

void HostilePagesTest::beforeUnloadHandler_ofAPageThatHasShownADialog_neverHoldsUpAReloadThePaneMakesByItself_data()
{
    addLeavePageHandlerRows();
}

// A channel that greeted the viewer with a box, then asks to stay whenever it is left: the pane's
// own reloads (here on waking) still happen, each time, with no box.
void HostilePagesTest::beforeUnloadHandler_ofAPageThatHasShownADialog_neverHoldsUpAReloadThePaneMakesByItself()
{
    QFETCH(QByteArray, handler);
    LocalHttpServer server;
    // The greeting appears in the first document only, told by the counter in sessionStorage. The
    // documents after it would otherwise raise a box of their own and spoil the dialogSeen check.
    server.setPage(
        "/513.htm",
        page("<title>channel</title><body style=\"margin:0\">" + button("here", "window.clicked = true") +
             "<script>window.load = Number(sessionStorage.getItem('load') || 0) + 1;"
             " sessionStorage.setItem('load', load); if (load === 1) setTimeout(() => alert('welcome'), 0);" +
             leavePageHandler(handler) + "</script></body>"));
    const auto pane = shownPane();
    WebPane& web = WebPane::of(*pane);
    tivora::web::LoadRecovery::Options options;
    options.reloadOnWake = true;
    web.setRecoveryOptions(options);
    WhileADialogIsOpen welcome([](QDialog* dialog) { dialog->accept(); });
    web.navigate(server.baseUrl() + QStringLiteral("/513.htm"));
    // The second watcher is created after the first is done. Together they would both see the
    // greeting, and it would be taken for a leave-page box.
    QTRY_VERIFY_WITH_TIMEOUT(welcome.done(), kTimeout);
    bool dialogSeen = false;
    WhileADialogIsOpen user([&](QDialog* dialog) {
        dialogSeen = true;
        dialog->reject();
    });

    // The variable is the number of the document expected after waking. With load = 2 the viewer
    // clicks document 1, the computer wakes, the server must have two requests and document 2 must
    // run; load = 3 repeats this from document 2.
    for (int load = 2; load <= 3; ++load) {
        QTRY_VERIFY_WITH_TIMEOUT(
            evaluate(*pane, QStringLiteral("window.load === %1").arg(load - 1)).value_or(false).toBool(), kTimeout);
        QVERIFY(clickElement(*pane, QStringLiteral("here")));
        QTRY_VERIFY_WITH_TIMEOUT(evaluate(*pane, QStringLiteral("window.clicked === true")).value_or(false).toBool(),
                                 kTimeout);

        Q_EMIT testWeb().systemEvents().wokeFromSleep();

        // The count is of the exact target "/513.htm". Two of the handlers put a query such as
        // ?left on the page's address, and a reload that carried it along would not be counted.
        QTRY_COMPARE_WITH_TIMEOUT(int(server.targets().count("/513.htm")), load, kTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(
            evaluate(*pane, QStringLiteral("window.load === %1").arg(load)).value_or(false).toBool(), kTimeout);
    }
    QVERIFY(!dialogSeen);
}

// The page being left changes its address after the next channel's load has started: that is no
// new document, and the old page's dialog is not shown; the next channel comes.
void HostilePagesTest::historyChangeByThePageLeft_afterTheNextLoadStarted_doesNotLetItAsk()
{
    LocalHttpServer server;
    HeldSite next;
    // Leaving starts a chain of timers: after 500 ms the page changes its address to ?moved, and
    // 100 ms later it calls alert. The flag is set after that call, so it tells that alert has
    // returned.
    server.setPage("/old.htm", page("<title>old</title><script>addEventListener('beforeunload', () => {"
                                    " setTimeout(() => { history.pushState({}, '', '?moved');"
                                    " setTimeout(() => { alert('still here'); window.asked = true; }, 100); }, 500);"
                                    " });</script>"));
    const auto pane = shownPane();
    QVERIFY(loadsAndFinishes(*pane, server.baseUrl() + QStringLiteral("/old.htm")));
    bool dialogSeen = false;
    WhileADialogIsOpen user([&](QDialog* dialog) {
        dialogSeen = true;
        dialog->reject();
    });

    WebPane::of(*pane).navigate(next.url(QStringLiteral("/next.htm")));

    // The next site holds its answer back, so from here the new load has begun while the old page
    // still runs and its timers can fire.
    QTRY_VERIFY_WITH_TIMEOUT(next.wasAskedFor("/next.htm"), kTimeout);
    // The address seen by the pane has changed although the new document has not come, which is
    // the very situation under test.
    QTRY_COMPARE_WITH_TIMEOUT(pane->url().query(), QStringLiteral("moved"), kTimeout);
    // The alert has returned. Had a box been shown, the watcher would have closed it and set
    // dialogSeen, which the last check would catch.
    QTRY_VERIFY_WITH_TIMEOUT(evaluate(*pane, QStringLiteral("window.asked === true")).value_or(false).toBool(),
                             kTimeout);
    next.release();
    QTRY_COMPARE_WITH_TIMEOUT(pane->title(), QStringLiteral("/next.htm"), kTimeout);
    QCOMPARE(pane->url(), QUrl(next.url(QStringLiteral("/next.htm"))));
    QVERIFY(!dialogSeen);
}

void HostilePagesTest::paneClosedWhileItsDialogIsOpen_takesTheDialogAlong()
{
    LocalHttpServer server;
    server.setPage("/alert.htm", page("<script>setTimeout(() => alert('open'), 0)</script>"));
    auto pane = shownPane();
    // As the chat window goes when closed: deleted while the engine waits inside the dialog's call.
    WhileADialogIsOpen user([&](QDialog*) { pane.reset(); });
    WebPane::of(*pane).navigate(server.baseUrl() + QStringLiteral("/alert.htm"));

    // The action has deleted the pane by now, so the pointer is null and must not be used below
    // this point.
    QTRY_VERIFY_WITH_TIMEOUT(user.done(), kTimeout);
    // Nobody answered the dialog; it has to go because its pane did.
    QTRY_COMPARE_WITH_TIMEOUT(pageDialogs().size(), 0, kTimeout);
    // The engine goes on: a new pane loads a page.
    const auto next = shownPane();
    QVERIFY(loadsAndFinishes(*next, server.baseUrl() + QStringLiteral("/next.htm")));
}

void HostilePagesTest::everyPermissionRequest_isRefusedAtOnce()
{
    LocalHttpServer server;
    // Each request is made from the user's click, so that only the program's answer decides it.
    server.setPage("/ask.htm", page("<body style=\"margin:0\">" + button("ask", "askForEverything()") + R"(<script>
window.results = {};
function note(name, start) {
  try {
    start().then(v => { results[name] = 'granted'; }, e => { results[name] = 'refused ' + (e && e.name); });
  } catch (e) { results[name] = 'refused ' + e.name; }
}
function askForEverything() {
  note('camera', () => navigator.mediaDevices.getUserMedia({video: true}));
  note('microphone', () => navigator.mediaDevices.getUserMedia({audio: true}));
  note('screen', () => navigator.mediaDevices.getDisplayMedia({video: true}));
  note('geolocation', () => new Promise((ok, ko) => navigator.geolocation.getCurrentPosition(ok, ko)));
  note('notifications', () => Notification.requestPermission().then(p => p === 'granted' ? p : Promise.reject({name: p})));
  note('clipboard', () => navigator.clipboard.readText());
  note('midi', () => navigator.requestMIDIAccess({sysex: true}));
  note('pointer lock', () => new Promise((ok, ko) => {
    document.addEventListener('pointerlockchange', () => document.pointerLockElement ? ok() : ko({name: 'unlocked'}));
    document.addEventListener('pointerlockerror', () => ko({name: 'pointerlockerror'}));
    const request = document.body.requestPointerLock();
    if (request) request.then(ok, ko);
  }));
  note('persistent storage', () => navigator.storage.persist().then(p => p ? p : Promise.reject({name: 'no'})));
}
</script></body>)"));
    const auto pane = shownPane();
    // Browsers treat a loopback address as a secure context even over plain HTTP. Several of the
    // functions asked for, such as navigator.mediaDevices, exist only there; without them the page
    // would note a refusal for requests it never made.
    QVERIFY(loadsAndFinishes(*pane, server.baseUrl() + QStringLiteral("/ask.htm")));

    QVERIFY(clickElement(*pane, QStringLiteral("ask")));

    // The names must match those the page passes to note(), as they are used as keys of its
    // results.
    const QStringList asked = {
        QStringLiteral("camera"),      QStringLiteral("microphone"),    QStringLiteral("screen"),
        QStringLiteral("geolocation"), QStringLiteral("notifications"), QStringLiteral("clipboard"),
        QStringLiteral("midi"),        QStringLiteral("pointer lock"),  QStringLiteral("persistent storage")};
    QVariantMap results;
    // A request enters the results only once it has been granted or refused. One left waiting for
    // an answer keeps the map short, so the wait times out and the message lists those that did
    // answer.
    const bool allAnswered = QTest::qWaitFor(
        [&] {
            results = evaluate(*pane, QStringLiteral("results")).value_or(QVariant()).toMap();
            return results.size() == asked.size();
        },
        kTimeout);
    QVERIFY2(allAnswered, qPrintable(QStringList(results.keys()).join(u' ')));
    // The page writes "refused" followed by the error's name. A missing entry gives an empty
    // string and fails as well.
    for (const QString& name : asked)
        QVERIFY2(results.value(name).toString().startsWith(QStringLiteral("refused")),
                 qPrintable(name + u' ' + results.value(name).toString()));
    QCOMPARE(pageDialogs().size(), 0);
}

void HostilePagesTest::downloads_areCancelledWithoutWritingAnything_data()
{
    QTest::addColumn<QString>("element");
    QTest::newRow("link with a download attribute") << QStringLiteral("link");
    QTest::newRow("page sent as an attachment") << QStringLiteral("attachment");
}

void HostilePagesTest::downloads_areCancelledWithoutWritingAnything()
{
    QFETCH(QString, element);
    LocalHttpServer server;
    server.setResponse("/file.bin", "Content-Type: application/octet-stream\r\n", QByteArray(100000, 'x'));
    // An HTML page would normally be shown; the attachment header turns the navigation into a
    // download, so this reaches the same refusal by another way than the link's download
    // attribute.
    server.setResponse("/attached.htm",
                       "Content-Type: text/html\r\nContent-Disposition: attachment; filename=\"attached.htm\"\r\n",
                       "<p>attached</p>");
    server.setPage(
        "/offer.htm",
        page("<body style=\"margin:0\">"
             "<a id=\"link\" href=\"/file.bin\" download=\"file.bin\" style=\"display:block;height:40px\">file</a>" +
             button("attachment", "location.href = '/attached.htm'") + "</body>"));
    QDir downloads(testWeb().profile()->downloadPath());
    // The folder need not exist. It then counts as empty, both here and afterwards, so a folder
    // created with a file in it would show as a difference.
    const QStringList before =
        downloads.exists() ? downloads.entryList(QDir::AllEntries | QDir::NoDotAndDotDot) : QStringList();
    QSignalSpy requested(testWeb().profile(), &QWebEngineProfile::downloadRequested);
    const auto pane = shownPane();
    QVERIFY(loadsAndFinishes(*pane, server.baseUrl() + QStringLiteral("/offer.htm")));

    QVERIFY(clickElement(*pane, element));

    QTRY_COMPARE_WITH_TIMEOUT(requested.size(), 1, kTimeout);
    auto* download = requested.constFirst().constFirst().value<QWebEngineDownloadRequest*>();
    // Waits for the cancelled state, which may come after the signal. The comparison of the folder
    // is made in either case.
    if (download)
        QTRY_COMPARE_WITH_TIMEOUT(download->state(), QWebEngineDownloadRequest::DownloadCancelled, kTimeout);
    QTest::qWait(kQuietPeriod);
    const QStringList after =
        downloads.exists() ? downloads.entryList(QDir::AllEntries | QDir::NoDotAndDotDot) : QStringList();
    QCOMPARE(after, before);
    // The attempt must not take the pane away from the page it showed, even where the download
    // began as a navigation.
    QCOMPARE(pane->url().path(), QStringLiteral("/offer.htm"));
    QCOMPARE(pageDialogs().size(), 0);
}

void HostilePagesTest::printRequest_opensNothing()
{
    LocalHttpServer server;
    // The flag is set after print() has returned, so it shows that the call does not hold up the
    // page's script.
    server.setPage("/print.htm", page("<title>print</title><body style=\"margin:0\">" +
                                      button("print", "window.print(); window.printed = true") + "</body>"));
    const auto pane = shownPane();
    QVERIFY(loadsAndFinishes(*pane, server.baseUrl() + QStringLiteral("/print.htm")));
    QSignalSpy printRequests(pane->page(), &QWebEnginePage::printRequested);
    // Counts all windows, hidden ones included, so a print window that is not a QDialog would be
    // noticed too.
    const int topLevels = QApplication::topLevelWidgets().size();

    QVERIFY(clickElement(*pane, QStringLiteral("print")));

    QTRY_COMPARE_WITH_TIMEOUT(printRequests.size(), 1, kTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(evaluate(*pane, QStringLiteral("window.printed === true")).value_or(false).toBool(),
                             kTimeout);
    QTest::qWait(kQuietPeriod);
    QCOMPARE(QApplication::topLevelWidgets().size(), topLevels);
    QCOMPARE(pageDialogs().size(), 0);
}

void HostilePagesTest::certificateError_isRefusedWithoutAPrompt()
{
    LocalHttpsServer server;
    const auto pane = shownPane();
    QSignalSpy errors(pane->page(), &QWebEnginePage::certificateError);
    QSignalSpy loads(pane.get(), &QWebEngineView::loadFinished);

    WebPane::of(*pane).navigate(server.baseUrl() + QStringLiteral("/secret.htm"));

    QTRY_VERIFY_WITH_TIMEOUT(!loads.isEmpty(), kTimeout);
    // The load has to end, and as a failure. A pane waiting for somebody's decision would not have
    // got this far.
    QCOMPARE(loads.constFirst().constFirst().toBool(), false);
    // Shows that the connection was tried and broken off over the certificate. Without this, a
    // server that was never reached would pass the other checks.
    QVERIFY(server.handshakesStarted() > 0);
    QCOMPARE(errors.size(), 1);
    // Leaves time for a second attempt, whose request would appear in the targets checked next.
    QTest::qWait(kQuietPeriod);
    QCOMPARE(server.targets(), QList<QByteArray>{});  // nothing was sent over the untrusted connection
    QVERIFY(evaluateText(*pane, QStringLiteral("document.title")) != QStringLiteral("secret"));
    QCOMPARE(pageDialogs().size(), 0);
}

void HostilePagesTest::popUpStorm_reachesTheBrowserOncePerClick_data()
{
    // The element is the id of what is clicked. In the two storms only the first of the 300
    // addresses is expected, hence /w0.htm and /l0.htm; the ordinary link shows that the same
    // address is passed on again for a new click.
    QTest::addColumn<QString>("element");
    QTest::addColumn<int>("clicks");
    QTest::addColumn<QStringList>("expected");  // paths handed to the browser
    QTest::newRow("300 window.open on one click")
        << QStringLiteral("windows") << 1 << QStringList{QStringLiteral("/w0.htm")};
    QTest::newRow("300 new-window links on one click")
        << QStringLiteral("links") << 1 << QStringList{QStringLiteral("/l0.htm")};
    QTest::newRow("an ordinary link, clicked twice")
        << QStringLiteral("link") << 2 << QStringList{QStringLiteral("/page.htm"), QStringLiteral("/page.htm")};
}

void HostilePagesTest::popUpStorm_reachesTheBrowserOncePerClick()
{
    QFETCH(QString, element);
    QFETCH(int, clicks);
    QFETCH(QStringList, expected);
    LocalHttpServer server;
    // Records the addresses that would go to the browser, which the checks read through urls().
    RecordingLauncher launcher;
    server.setPage(
        "/storm.htm",
        page("<body style=\"margin:0\">" +
             button("windows", "for (let i = 0; i < 300; ++i) window.open('/w' + i + '.htm')") +
             button("links",
                    "for (let i = 0; i < 300; ++i) { const a = document.createElement('a'); "
                    "a.href = '/l' + i + '.htm'; a.target = '_blank'; a.click(); }") +
             "<a id=\"link\" href=\"/page.htm\" target=\"_blank\" style=\"display:block;height:40px\">link</a>"
             "</body>"));
    const auto pane = shownPane();
    QVERIFY(loadsAndFinishes(*pane, server.baseUrl() + QStringLiteral("/storm.htm")));
    // The rows hold bare paths because the server's address is known only once it runs.
    for (QString& path : expected)
        path.prepend(server.baseUrl());

    for (int click = 1; click <= clicks; ++click) {
        QVERIFY(clickElement(*pane, element));
        // Each click is waited for before the next one, so two quick clicks cannot pass for one.
        // The size has to be 1 after the first click and 2 after the second.
        QTRY_COMPARE_WITH_TIMEOUT(launcher.urls().size(), click, kTimeout);
    }
    QTest::qWait(kQuietPeriod);
    // Compared after the quiet period, so an address handed over late would make the list too
    // long.
    QCOMPARE(launcher.urls(), expected);
    QCOMPARE(pageDialogs().size(), 0);
}

TIVORA_TEST_MAIN(HostilePagesTest)

#include "tst_hostile_pages.moc"
