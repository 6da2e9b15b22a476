// SPDX-License-Identifier: MIT
// A page's fullscreen request in the real main window: the playback pane fills the screen with its
// page still running, and comes back exactly as it was; the banner and chat panes refuse.
#include "support/local_http_server.h"
#include "support/test_main.h"
#include "support/test_settings.h"
#include "support/web_view_helpers.h"
#include "toolkit/properties.h"
#include "ui/main_window.h"
#include "web/web_pane.h"

#include <QApplication>
#include <QDialog>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <memory>
#include <optional>

using tivora::test::evaluate;
using tivora::toolkit::Window;
using tivora::ui::MainWindow;
using tivora::web::WebPane;

namespace {

constexpr int kTimeout = 20000;

const QByteArray kChannel = "/soft/900.htm";
const QByteArray kOtherChannel = "/soft/901.htm";
const QByteArray kChatTarget =
    "/webchat/?color=6600FF&title=%u0054%u0069%u0076%u006F%u0072%u0061%u5728%u7EBF%u4EA4%u8C08&roomid=portal.example";

// A player filling the page; a click on it toggles fullscreen with the page's own script.
const QByteArray kPlayerPage =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>player</title><style>html,body{margin:0;height:100%;"
    "background:#000}#player{position:absolute;left:0;top:0;right:0;bottom:0;background:#234}</style></head>"
    "<body><div id=\"player\"></div><script>window.documentId = Math.random(); window.clicks = 0;"
    "document.addEventListener('click', () => { ++window.clicks; }, true);"
    "const player = document.getElementById('player');"
    "player.addEventListener('click', () => {"
    "  if (document.fullscreenElement) { document.exitFullscreen(); return; }"
    "  player.requestFullscreen().then(() => { window.outcome = 'entered'; }, e => { window.outcome = e.name; });"
    "});</script></body></html>";

QString fullScreenElement(QWebEngineView* view)
{
    return evaluate(*view, QStringLiteral("document.fullscreenElement ? document.fullscreenElement.id : ''"), kTimeout)
        .value_or(QVariant(QStringLiteral("?")))
        .toString();
}

int clicksSeen(QWebEngineView* view)
{
    return evaluate(*view, QStringLiteral("window.clicks"), kTimeout).value_or(QVariant(-1)).toInt();
}

// A click in the middle of the view, as the user's reaches the page. A page that has not drawn
// its first frame yet drops input, so the click is repeated until the page has seen one.
bool clickPage(QWebEngineView* view)
{
    QWidget* input = view->focusProxy();
    const int before = clicksSeen(view);
    for (int attempt = 0; input && before >= 0 && attempt < 20; ++attempt) {
        const QPoint centre = input->rect().center();
        QTest::mouseMove(input, centre);
        QTest::mouseClick(input, Qt::LeftButton, {}, centre);
        if (QTest::qWaitFor([&] { return clicksSeen(view) != before; }, 1000))
            return clicksSeen(view) == before + 1;
    }
    return false;
}

// The control of the layout a widget belongs to.
QString controlOf(const QWidget* widget, const QWidget* clientArea)
{
    for (; widget && widget->parentWidget(); widget = widget->parentWidget()) {
        if (widget->parentWidget() == clientArea)
            return widget->objectName();
    }
    return QString();
}

// Everything fullscreen could disturb, read back from the window: its place, size, pinning and
// display mode, its controls front to back with their places, the tab order and the focus.
QStringList stateOf(Window& w)
{
    QWidget* client = w.clientArea();
    QStringList state{
        QStringLiteral("window %1,%2 %3x%4 outer %5x%6")
            .arg(w.x())
            .arg(w.y())
            .arg(w.width())
            .arg(w.height())
            .arg(w.outerWidth())
            .arg(w.outerHeight()),
        QStringLiteral("pinned %1 black %2 menu bar %3")
            .arg(w.alwaysOnTop())
            .arg(w.background() == tivora::toolkit::Background::Black)
            .arg(w.menuBar()->isVisible()),
    };
    const QObjectList children = client->children();
    for (qsizetype i = children.size() - 1; i >= 0; --i) {
        const auto* control = qobject_cast<QWidget*>(children.at(i));
        if (control && !control->objectName().isEmpty()) {
            const QRect g = control->geometry();
            state.append(QStringLiteral("%1 %2,%3 %4x%5 %6 '%7'")
                             .arg(control->objectName())
                             .arg(g.x())
                             .arg(g.y())
                             .arg(g.width())
                             .arg(g.height())
                             .arg(control->isVisible() ? u"shown" : u"hidden")
                             .arg(tivora::toolkit::caption(control)));
        }
    }
    QStringList tabOrder;
    QWidget* w0 = client;
    for (QWidget* next = w0->nextInFocusChain(); next && next != w0; next = next->nextInFocusChain()) {
        const QString control = controlOf(next, client);
        if (next->focusPolicy() & Qt::TabFocus && !control.isEmpty() && tabOrder.value(tabOrder.size() - 1) != control)
            tabOrder.append(control);
    }
    state.append(QStringLiteral("tab order ") + tabOrder.join(u' '));
    state.append(QStringLiteral("focus ") + controlOf(w.focusWidget(), client));
    return state;
}

// The dialog a page has opened, once it is on screen.
QDialog* pageDialog()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* widget : windows) {
        if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

enum class Exit { Escape, PageExit, Navigation };

}  // namespace

class FullScreenTest final : public QObject {
    Q_OBJECT

private:
    LocalHttpServer m_server;
    std::unique_ptr<MainWindow> m_window;

    QWebEngineView* pane(const char* name = "超文本浏览框2") const
    {
        return static_cast<QWebEngineView*>(m_window->control(name));
    }

    void press(QWidget* window, QKeySequence key)
    {
        QVERIFY(QTest::qWaitForWindowActive(window));
        QTest::keySequence(window, key);
    }

    // Loads the player into the playback pane and waits until its script runs.
    QWebEngineView* playChannel()
    {
        QWebEngineView* view = pane();
        WebPane::of(*view).navigate(m_server.baseUrl() + QString::fromLatin1(kChannel));
        if (!QTest::qWaitFor(
                [&] {
                    return evaluate(*view, QStringLiteral("typeof window.documentId"), kTimeout) ==
                           QVariant(QStringLiteral("number"));
                },
                kTimeout))
            return nullptr;
        return view;
    }

    // Clicks the player and waits until its pane fills the screen.
    bool enterFullScreen(QWebEngineView* view)
    {
        return clickPage(view) &&
               QTest::qWaitFor([&] { return WebPane::of(*view).isFullScreen() && view->window()->isFullScreen(); },
                               kTimeout) &&
               QTest::qWaitFor([&] { return fullScreenElement(view) == u"player"; }, kTimeout);
    }

private Q_SLOTS:
    void init()
    {
        m_server.setPage(kChannel, kPlayerPage);
        m_server.setPage(kOtherChannel, kPlayerPage);
        m_server.setPage("/soft/ad/ad.htm", kPlayerPage);
        m_server.setPage(kChatTarget, kPlayerPage);
        m_window = std::make_unique<MainWindow>(testSettings(m_server), testWeb());
        m_window->show();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        QTRY_VERIFY_WITH_TIMEOUT(m_server.targets().contains("/soft/1st.htm"), kTimeout);
    }

    void cleanup()
    {
        m_window.reset();
        m_server.clear();
    }

    void enterAndLeave_givesEverythingBack_data()
    {
        QTest::addColumn<QList<int>>("keys");  // the display mode and pinning before fullscreen
        QTest::addColumn<bool>("narrow");
        QTest::addColumn<Exit>("exit");
        QTest::newRow("full, Esc") << QList<int>{} << false << Exit::Escape;
        QTest::newRow("full and pinned, the page's own exit") << QList<int>{Qt::Key_F3} << false << Exit::PageExit;
        QTest::newRow("narrow, Esc") << QList<int>{} << true << Exit::Escape;
        QTest::newRow("narrow and pinned, a navigation") << QList<int>{Qt::Key_F3} << true << Exit::Navigation;
        QTest::newRow("compact, the page's own exit") << QList<int>{Qt::Key_F7} << false << Exit::PageExit;
        QTest::newRow("compact and pinned, Esc") << QList<int>{Qt::Key_F7, Qt::Key_F3} << false << Exit::Escape;
        QTest::newRow("compact from narrow, a navigation") << QList<int>{Qt::Key_F7} << true << Exit::Navigation;
    }

    void enterAndLeave_givesEverythingBack()
    {
        QFETCH(QList<int>, keys);
        QFETCH(bool, narrow);
        QFETCH(Exit, exit);
        if (narrow)
            QTest::mouseClick(m_window->control("超级按钮1"), Qt::LeftButton);
        for (int key : keys)
            press(m_window.get(), Qt::Key(key));
        QWebEngineView* view = playChannel();
        QVERIFY(view);
        const QVariant documentId = evaluate(*view, QStringLiteral("window.documentId"), kTimeout).value_or(QVariant());
        view->setFocus();  // where the user's click on the video puts it
        const QStringList before = stateOf(*m_window);
        m_server.clear();

        QVERIFY(enterFullScreen(view));
        // The full-screen window goes once it is left: watched, never dereferenced after that.
        const QPointer<QWidget> full = view->window();
        QVERIFY(full != m_window.get());
        QCOMPARE(full->geometry(), m_window->screen()->geometry());
        QTRY_COMPARE(view->size(), m_window->screen()->size());
        QCOMPARE(stateOf(*m_window).first(), before.first());  // the window itself is left alone

        switch (exit) {
        case Exit::Escape:
            press(full, Qt::Key_Escape);
            break;
        case Exit::PageExit:
            QVERIFY(clickPage(view));
            break;
        case Exit::Navigation:
            WebPane::of(*view).navigate(m_server.baseUrl() + QString::fromLatin1(kOtherChannel));
            break;
        }
        QTRY_VERIFY_WITH_TIMEOUT(!WebPane::of(*view).isFullScreen(), kTimeout);
        QCOMPARE(stateOf(*m_window), before);
        QTRY_VERIFY(!full || !full->isVisible());
        QTRY_COMPARE(fullScreenElement(view), QString());
        if (exit == Exit::Navigation) {
            QTRY_COMPARE_WITH_TIMEOUT(m_server.targets(), QList<QByteArray>{kOtherChannel}, kTimeout);
        } else {
            QCOMPARE(evaluate(*view, QStringLiteral("window.documentId"), kTimeout), documentId);  // the same page
            QCOMPARE(m_server.targets(), QList<QByteArray>{});
        }
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    }

    void menuShortcutsInFullScreen_leaveItFirstThenAct_data()
    {
        QTest::addColumn<QKeySequence>("key");
        QTest::addColumn<QSize>("outerSize");
        QTest::addColumn<bool>("pinned");
        QTest::addColumn<QRect>("paneGeometry");
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<bool>("inMainWindow");  // pressed in the main window, brought forward over the page
        for (const bool inMainWindow : {false, true}) {
            const char* where = inMainWindow ? " in the main window" : "";
            QTest::addRow("F7 compact mode%s", where) << QKeySequence(Qt::Key_F7) << QSize(508, 516) << false
                                                      << QRect(0, 0, 552, 455) << QByteArray() << inMainWindow;
            QTest::addRow("F3 pin%s", where) << QKeySequence(Qt::Key_F3) << QSize(739, 625) << true
                                             << QRect(0, 60, 552, 481) << QByteArray() << inMainWindow;
            QTest::addRow("F6 reload%s", where) << QKeySequence(Qt::Key_F6) << QSize(739, 625) << false
                                                << QRect(0, 60, 552, 481) << kChannel << inMainWindow;
            QTest::addRow("Ctrl+B home page%s", where)
                << QKeySequence(Qt::CTRL | Qt::Key_B) << QSize(739, 625) << false << QRect(0, 60, 552, 481)
                << QByteArray("/soft/1st.htm") << inMainWindow;
        }
        QTest::addRow("F8 wide in the main window")
            << QKeySequence(Qt::Key_F8) << QSize(739, 625) << false << QRect(0, 60, 552, 481) << QByteArray() << true;
    }

    void menuShortcutsInFullScreen_leaveItFirstThenAct()
    {
        QFETCH(QKeySequence, key);
        QFETCH(QSize, outerSize);
        QFETCH(bool, pinned);
        QFETCH(QRect, paneGeometry);
        QFETCH(QByteArray, request);
        QFETCH(bool, inMainWindow);
        QWebEngineView* view = playChannel();
        QVERIFY(view);
        m_server.clear();
        QVERIFY(enterFullScreen(view));

        if (inMainWindow) {
            m_window->raise();
            m_window->activateWindow();
        }
        press(inMainWindow ? m_window.get() : view->window(), key);
        QVERIFY(!WebPane::of(*view).isFullScreen());
        QCOMPARE(view->parentWidget(), m_window->clientArea());
        QCOMPARE(QSize(m_window->outerWidth(), m_window->outerHeight()), outerSize);
        QCOMPARE(m_window->alwaysOnTop(), pinned);
        QCOMPARE(view->geometry(), paneGeometry);
        if (!request.isEmpty())
            QTRY_COMPARE_WITH_TIMEOUT(m_server.targets(), QList<QByteArray>{request}, kTimeout);
        else
            QCOMPARE(m_server.targets(), QList<QByteArray>{});
        QTRY_COMPARE(fullScreenElement(view), QString());
    }

    // A page's dialog belongs to the pane's own window, not to the passing fullscreen one: it stays
    // when the page leaves the screen, and its answer still reaches the page.
    void dialogOpenedInFullScreen_outlivesIt()
    {
        QWebEngineView* view = playChannel();
        QVERIFY(view);
        QVERIFY(enterFullScreen(view));
        // The engine waits for the answer inside a nested event loop: the user's part runs from a
        // timer, as the user's input would. Seen: the owner, then the dialog still there once the
        // page has left the screen.
        QWidget* owner = nullptr;
        bool outlived = false;
        QTimer user;
        QPointer<QDialog> dialog;
        connect(&user, &QTimer::timeout, this, [&] {
            if (!dialog) {
                if (!(dialog = pageDialog()))
                    return;
                owner = dialog->parentWidget();
                WebPane::of(*view).leaveFullScreen();
                return;
            }
            if (WebPane::of(*view).isFullScreen())
                return;
            user.stop();
            QTest::qWait(200);  // the fullscreen window goes from the event loop
            outlived = dialog && dialog->isVisible();
            if (auto* box = qobject_cast<QMessageBox*>(dialog.data()))
                box->button(QMessageBox::Ok)->click();
        });
        user.start(50);
        evaluate(*view, QStringLiteral("setTimeout(() => { window.answer = confirm('q'); }, 0); 0"), kTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(!user.isActive(), kTimeout);
        QCOMPARE(owner, m_window.get());
        QVERIFY(outlived);
        QTRY_COMPARE_WITH_TIMEOUT(evaluate(*view, QStringLiteral("window.answer"), kTimeout),
                                  std::optional<QVariant>(true), kTimeout);
    }

    void bannerAndChatPanes_refuseFullScreen()
    {
        QWebEngineView* banner = pane("超文本浏览框1");
        QTest::mouseClick(m_window->control("按钮1"), Qt::LeftButton);
        const auto chats = m_window->findChildren<Window*>(QStringLiteral("ChatWindow"), Qt::FindDirectChildrenOnly);
        QCOMPARE(chats.size(), 1);
        m_window->activateWindow();
        auto* chat = static_cast<QWebEngineView*>(chats.front()->control("超文本浏览框1"));
        for (QWebEngineView* view : {banner, chat}) {
            QTRY_VERIFY_WITH_TIMEOUT(evaluate(*view, QStringLiteral("typeof window.documentId"), kTimeout) ==
                                         QVariant(QStringLiteral("number")),
                                     kTimeout);
            QWidget* parent = view->parentWidget();
            QVERIFY(QTest::qWaitForWindowActive(view->window()));
            QVERIFY(clickPage(view));
            const QString outcome = QStringLiteral("window.outcome || ''");

            QTRY_VERIFY_WITH_TIMEOUT(!evaluate(*view, outcome, kTimeout).value_or(QVariant()).toString().isEmpty(),
                                     kTimeout);
            QVERIFY(evaluate(*view, outcome, kTimeout) != QVariant(QStringLiteral("entered")));
            QVERIFY(!WebPane::of(*view).isFullScreen());
            QCOMPARE(view->parentWidget(), parent);
            QCOMPARE(fullScreenElement(view), QString());
        }
        // The same click in the playback pane is honoured: the refusal is the pane's, not the gesture's.
        QWebEngineView* playback = playChannel();
        QVERIFY(playback);
        QVERIFY(enterFullScreen(playback));
    }
};

TIVORA_TEST_MAIN(FullScreenTest)
#include "tst_full_screen.moc"
