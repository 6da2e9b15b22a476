// SPDX-License-Identifier: MIT
#include "support/local_http_server.h"
#include "support/test_main.h"
#include "support/test_settings.h"
#include "toolkit/properties.h"
#include "ui/main_window.h"
#include "web/web_pane.h"

#include <QPointer>
#include <QTest>
#include <QWebEngineView>

#include <algorithm>
#include <memory>

using tivora::toolkit::Window;
using tivora::ui::MainWindow;

namespace {

// Both times are in milliseconds. This one is an upper limit for polling checks, which go on as
// soon as their condition holds.
constexpr int kTimeout = 15000;
// This one is waited out in full, to give an unwanted second request time to arrive before
// requests are counted.
constexpr int kQuietPeriod = 1500;

// The target is kept as raw bytes because %u followed by four digits is not valid
// percent-encoding. A URL class that normalises its input could turn each % into %25, and the
// server would then see a different title.
const QByteArray kChatTarget =
    "/webchat/?color=6600FF&title=%u0054%u0069%u0076%u006F%u0072%u0061%u5728%u7EBF%u4EA4%u8C08&roomid=portal.example";

// The search covers direct children only, so a window is found here just when the main window
// itself is its parent.
QList<Window*> chatWindows(const MainWindow& window)
{
    return window.findChildren<Window*>(QStringLiteral("ChatWindow"), Qt::FindDirectChildrenOnly);
}

void clickChatButton(MainWindow& window) { QTest::mouseClick(window.control("按钮1"), Qt::LeftButton); }

// The one chat window the click opened, or nullptr.
Window* openChat(MainWindow& window)
{
    // The window is looked up right after the click without waiting, so the click handler has to
    // create it before it returns. No window, or more than one, gives nullptr, which the callers
    // check.
    clickChatButton(window);
    const QList<Window*> open = chatWindows(window);
    return open.size() == 1 ? open.constFirst() : nullptr;
}

}  // namespace

class ChatWindowTest final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void chatButton_opensOneOwnedModelessChatWindow();
    void chatAddress_reachesTheServerWithItsPercentUEscapesIntact();
    void chatButtonWhileTheChatIsOpen_bringsTheSameWindowToTheFront();
    void escape_closesAndDeletesTheChatWindow_andTheNextClickBuildsAFreshOne();
    void mainWindowGoing_takesTheChatWindowAlong();
    void choosingAChannelWhileTheChatIsOpen_stillPlaysIt();
    void chatWindow_hasAFixedOuterSizeWithoutAMaximiseButton();

private:
    // The window is declared after the server and so is destroyed before it, the same order that
    // cleanup() follows.
    std::unique_ptr<LocalHttpServer> m_server;
    std::unique_ptr<MainWindow> m_window;
};

void ChatWindowTest::init()
{
    // The server has to exist first, because the settings for the window are made from it.
    m_server = std::make_unique<LocalHttpServer>();
    m_window = std::make_unique<MainWindow>(testSettings(*m_server), testWeb());
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void ChatWindowTest::cleanup()
{
    // The window goes first, so that its pages never outlive the server they load from.
    m_window.reset();
    m_server.reset();
}

void ChatWindowTest::chatButton_opensOneOwnedModelessChatWindow()
{
    // The chat window is not built in advance and hidden: before the click there is none.
    QCOMPARE(chatWindows(*m_window).size(), 0);

    clickChatButton(*m_window);

    const QList<Window*> open = chatWindows(*m_window);
    QCOMPARE(open.size(), 1);
    Window* chat = open.constFirst();
    QCOMPARE(chat->windowTitle(), QStringLiteral("Tivora 聊天室"));
    // It has a parent and is still a window of its own. The parent gives the main window ownership
    // of it, as mainWindowGoing_takesTheChatWindowAlong() relies on.
    QVERIFY(chat->isWindow());
    QCOMPARE(chat->parentWidget(), m_window.get());
    QCOMPARE(chat->windowModality(), Qt::NonModal);
    QVERIFY(QTest::qWaitForWindowExposed(chat));
    QVERIFY(qobject_cast<QWebEngineView*>(chat->control("超文本浏览框1")));
    // Not modal: the main window still takes input.
    QVERIFY(m_window->isEnabled());
    QVERIFY(!QApplication::activeModalWidget());
}

void ChatWindowTest::chatAddress_reachesTheServerWithItsPercentUEscapesIntact()
{
    QVERIFY(openChat(*m_window));

    QTRY_VERIFY_WITH_TIMEOUT(m_server->targets().contains(kChatTarget), kTimeout);
    // The whole request line is compared too, so the escapes are checked exactly as they were
    // sent.
    QVERIFY(m_server->requestLines().contains("GET " + kChatTarget + " HTTP/1.1"));
    QTest::qWait(kQuietPeriod);
    // The count is taken after the quiet period; taken at once, it could miss a page that loads
    // twice.
    QCOMPARE(m_server->targets().count(kChatTarget), 1);
}

void ChatWindowTest::chatButtonWhileTheChatIsOpen_bringsTheSameWindowToTheFront()
{
    const QPointer<Window> chat = openChat(*m_window);
    QVERIFY(chat);
    QTRY_VERIFY_WITH_TIMEOUT(m_server->targets().contains(kChatTarget), kTimeout);

    // A newly opened chat may already be the active window. The main window is made active first,
    // so that the click has something to change.
    m_window->activateWindow();
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), m_window.get(), kTimeout);
    clickChatButton(*m_window);

    // The pointer itself is compared, so a replacement window would fail even though the number of
    // windows is still one.
    QCOMPARE(chatWindows(*m_window), QList<Window*>{chat.data()});
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), chat.data(), kTimeout);

    // A minimised chat comes back too.
    chat->showMinimized();
    // The minimised state may come only after a turn of the event loop, so it is awaited;
    // otherwise the click could arrive before there is anything to restore.
    QTRY_VERIFY_WITH_TIMEOUT(chat->isMinimized(), kTimeout);
    clickChatButton(*m_window);
    QCOMPARE(chatWindows(*m_window), QList<Window*>{chat.data()});
    QTRY_VERIFY_WITH_TIMEOUT(!chat->isMinimized(), kTimeout);
    QVERIFY(chat->isVisible());

    // Brought forward, not rebuilt: the chat address is not requested again.
    QTest::qWait(kQuietPeriod);
    QCOMPARE(m_server->targets().count(kChatTarget), 1);
}

void ChatWindowTest::escape_closesAndDeletesTheChatWindow_andTheNextClickBuildsAFreshOne()
{
    // QPointer becomes null when its object is destroyed, which tells a deleted window from one
    // that is merely hidden.
    const QPointer<Window> chat = openChat(*m_window);
    QVERIFY(chat);
    QTRY_VERIFY_WITH_TIMEOUT(m_server->targets().contains(kChatTarget), kTimeout);
    chat->activateWindow();
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), chat.data(), kTimeout);

    QTest::keyClick(chat.data(), Qt::Key_Escape);

    // Deletion on close happens on a later turn of the event loop, so it is polled for.
    QTRY_VERIFY_WITH_TIMEOUT(chat.isNull(), kTimeout);
    QVERIFY(chatWindows(*m_window).isEmpty());
    QVERIFY(m_window->isVisible());

    const QPointer<Window> again = openChat(*m_window);
    QVERIFY(again);
    QVERIFY(again->isVisible());
    // Two requests in all, one for each window: the new window loads the room again instead of
    // taking over the old page.
    QTRY_COMPARE_WITH_TIMEOUT(m_server->targets().count(kChatTarget), 2, kTimeout);
}

// Closing the main window closes the chat window it owns at once; the program then destroys the
// main window, and the chat window with its pane must go with it.
void ChatWindowTest::mainWindowGoing_takesTheChatWindowAlong()
{
    const QPointer<Window> chat = openChat(*m_window);
    QVERIFY(chat);
    QVERIFY(QTest::qWaitForWindowExposed(chat.data()));
    // The pane has to be fetched while the chat is alive. Its own QPointer then shows that it is
    // destroyed along with the window.
    const QPointer<tivora::web::WebPane> chatPane = &tivora::web::WebPane::of(*chat->control("超文本浏览框1"));
    QVERIFY(chatPane);

    // close() returns true only if the window accepted it. The object lives on until the reset
    // below, so the chat is seen to go before its owner does.
    QVERIFY(m_window->close());
    QTRY_VERIFY(chat.isNull());  // closed, and deleted on close
    m_window.reset();

    QVERIFY(chat.isNull());
    QVERIFY(chatPane.isNull());
    const QWidgetList windows = QApplication::topLevelWidgets();
    // Qt may still list hidden top-level widgets here, so the check is that none is visible, not
    // that the list is empty.
    QVERIFY(std::none_of(windows.begin(), windows.end(), [](const QWidget* w) { return w->isVisible(); }));
}

void ChatWindowTest::choosingAChannelWhileTheChatIsOpen_stillPlaysIt()
{
    const QPointer<Window> chat = openChat(*m_window);
    QVERIFY(chat);
    QTRY_VERIFY_WITH_TIMEOUT(m_server->targets().contains(kChatTarget), kTimeout);

    // Row 1 is channel 513, which is why the page /soft/513.htm is expected next.
    tivora::toolkit::selectItem(m_window->control("树型框1"), 1);

    QTRY_VERIFY_WITH_TIMEOUT(m_server->targets().contains("/soft/513.htm"), kTimeout);
    // A request reaching the server does not yet mean that the pane has moved to the page, so the
    // pane's address is awaited separately.
    QTRY_COMPARE_WITH_TIMEOUT(m_window->controls().playbackPane.url().path(), QStringLiteral("/soft/513.htm"),
                              kTimeout);
    // The chat stays open on its room.
    QVERIFY(chat);
    QVERIFY(chat->isVisible());
    QCOMPARE(m_server->targets().count(kChatTarget), 1);
}

void ChatWindowTest::chatWindow_hasAFixedOuterSizeWithoutAMaximiseButton()
{
    const QPointer<Window> chat = openChat(*m_window);
    QVERIFY(chat);
    QVERIFY(QTest::qWaitForWindowExposed(chat.data()));

    QCOMPARE(chat->outerWidth(), 367);
    QCOMPARE(chat->outerHeight(), 431);
    // The frame geometry is compared as well, to show that the outer size includes the title bar
    // and borders.
    QCOMPARE(chat->frameGeometry().size(), QSize(367, 431));
    // Equal minimum and maximum sizes are what fixes the window; Qt clamps the resize request
    // below to them.
    QCOMPARE(chat->minimumSize(), chat->maximumSize());
    QCOMPARE(chat->size(), chat->minimumSize());
    QVERIFY(!chat->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));

    // A resize request does not change it.
    const QSize fixed = chat->size();
    chat->resize(fixed + QSize(200, 150));
    QCOMPARE(chat->size(), fixed);
}

TIVORA_TEST_MAIN(ChatWindowTest)

#include "tst_chat_window.moc"
