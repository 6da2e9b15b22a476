// SPDX-License-Identifier: MIT
// How the panes end a hung renderer when the engine does not give every page its own: pages of one
// site sharing a process (run with --process-per-site --renderer-process-limit=1), or the whole
// engine inside the program (run with --single-process). CTest runs this program once in each
// way, naming its cases.
#include "support/local_http_server.h"
#include "support/test_main.h"
#include "support/web_view_helpers.h"
#include "web/hang_watchdog.h"
#include "web/web_context.h"
#include "web/web_pane.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineView>

#include <memory>

using tivora::test::shownPane;
using tivora::web::WebPane;

namespace {

constexpr int kTimeout = 20000;

QByteArray page(const QByteArray& title, const QByteArray& script = {})
{
    return "<!doctype html><html><head><meta charset=\"utf-8\"><title>" + title + "</title></head><body><script>" +
           script + "</script></body></html>";
}

// Tells the server it has started, then never returns: the renderer's main thread is stuck.
constexpr auto kHangSoon = "setTimeout(() => { fetch('/busy'); for (;;) {} }, 300)";

qint64 rendererOf(QWebEngineView& view)
{
    qint64 pid = 0;
    return QTest::qWaitFor([&] { return (pid = view.page()->renderProcessPid()) > 0; }, kTimeout) ? pid : 0;
}

}  // namespace

class RenderersTest final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void zapsPendingInTwoPanesOfAHungSharedRenderer_bothLoad();
    void theProgramsOwnProcess_isNeverEnded();
};

// Two panes of one site in one renderer, which one of them hangs; the user zaps both. One pane's
// watchdog ends the renderer: that ends the other's page too, and its zap must still load.
void RenderersTest::zapsPendingInTwoPanesOfAHungSharedRenderer_bothLoad()
{
    LocalHttpServer server;
    const auto first = shownPane(QSize(400, 300));
    const auto second = shownPane(QSize(400, 300));
    // One after the other: a page joins its site's renderer once that one has a document.
    WebPane::of(*first).navigate(server.baseUrl() + QStringLiteral("/a.htm"));
    QTRY_COMPARE_WITH_TIMEOUT(first->title(), QStringLiteral("/a.htm"), kTimeout);
    WebPane::of(*second).navigate(server.baseUrl() + QStringLiteral("/b.htm"));
    QTRY_COMPARE_WITH_TIMEOUT(second->title(), QStringLiteral("/b.htm"), kTimeout);
    const qint64 shared = rendererOf(*first);
    QVERIFY2(shared == rendererOf(*second),
             "the two pages have renderers of their own: run with --process-per-site --renderer-process-limit=1");
    first->page()->runJavaScript(QString::fromLatin1(kHangSoon));
    QTRY_VERIFY_WITH_TIMEOUT(server.targets().contains("/busy"), kTimeout);

    WebPane::of(*first).navigate(server.baseUrl() + QStringLiteral("/a2.htm"));
    QTest::qWait(300);
    WebPane::of(*second).navigate(server.baseUrl() + QStringLiteral("/b2.htm"));

    QTRY_COMPARE_WITH_TIMEOUT(first->title(), QStringLiteral("/a2.htm"), kTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(second->title(), QStringLiteral("/b2.htm"), kTimeout);
    QVERIFY(rendererOf(*first) != shared);
    // Both panes have seen it end: the id is forgotten, so a new process that gets it is judged
    // afresh (a crash of it counts against the reload limit).
    QVERIFY(!testWeb().sawRendererEnd(shared));
}

// With the engine inside the program, the renderer's process id is the program's own: a hung
// page must never make the program end itself. (The page hangs for a while only: the engine
// inside the program could not shut down with a script that never returns.)
void RenderersTest::theProgramsOwnProcess_isNeverEnded()
{
    LocalHttpServer server;
    server.setPage("/a.htm", page("a",
                                  "setTimeout(() => { fetch('/busy'); const end = Date.now() + 6000;"
                                  " while (Date.now() < end) {} }, 300)"));
    const auto pane = shownPane(QSize(400, 300));
    WebPane::of(*pane).navigate(server.baseUrl() + QStringLiteral("/a.htm"));
    const qint64 renderer = rendererOf(*pane);
    QVERIFY2(renderer == QCoreApplication::applicationPid(),
             "the renderer has a process of its own: run with "
             "--single-process");
    QTRY_VERIFY_WITH_TIMEOUT(server.targets().contains("/busy"), kTimeout);

    WebPane::of(*pane).navigate(server.baseUrl() + QStringLiteral("/next.htm"));
    QTest::qWait(3 * tivora::web::HangWatchdog::kNavigationGraceMs);  // still here to count
    QTRY_COMPARE_WITH_TIMEOUT(pane->title(), QStringLiteral("/next.htm"), kTimeout);
    QCOMPARE(pane->page()->renderProcessPid(), QCoreApplication::applicationPid());
}

TIVORA_TEST_MAIN(RenderersTest)
#include "tst_renderers.moc"
