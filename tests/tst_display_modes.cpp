// SPDX-License-Identifier: MIT
// The display modes and pinning as sequences of user actions on the real window: shortcut keys
// for the menu entries, mouse clicks for the owner-drawn buttons.
#include "support/local_http_server.h"
#include "support/test_main.h"
#include "support/test_settings.h"
#include "toolkit/properties.h"
#include "ui/main_window.h"
#include "web/web_pane.h"

#include <QMenuBar>
#include <QWebEngineView>

#include <memory>

using tivora::toolkit::Background;
using tivora::ui::MainWindow;

namespace {

constexpr int kLoadTimeout = 20000;

// Everything the display operations may change, read back from the window.
struct Shape {
    // These are outer sizes, window frame included. Comparing a whole Shape at once also catches
    // an operation that changes something it should leave alone.
    int width, height;
    Background background;
    QStringList menus;  // the top-level menus shown, in bar order
    bool menuBarShown;
    int paneTop, paneHeight;
    int chatButtonLeft;
    QString widthCaption;
    bool restoreShown, pinShown;
    QString pinCaption;
    bool pinned;

    // The defaulted comparison takes in new fields by itself, but shapeOf(), the constants and
    // toString() have to be extended by hand.
    friend bool operator==(const Shape&, const Shape&) = default;
};

QStringList allMenus()
{
    // The spaces belong to the menu texts and are compared exactly; the last one has a space only
    // in front. The order is that of the menu bar.
    return {QStringLiteral(" 窗口 "), QStringLiteral(" 体育 "), QStringLiteral(" 娱乐 "),
            QStringLiteral(" 工具 "), QStringLiteral(" 反馈 "), QStringLiteral(" 帮助")};
}

Shape shapeOf(MainWindow& w)
{
    using namespace tivora::toolkit;
    QStringList menus;
    const auto actions = w.menuBar()->actions();
    // Hidden menus keep their actions in the bar, so visibility decides which are listed.
    for (QAction* a : actions) {
        if (a->isVisible())
            menus.append(a->text());
    }
    // The values are matched to the fields by position, so their order has to be that of Shape.
    // Several neighbours share a type, and the compiler would not notice a swap.
    return {w.outerWidth(),
            w.outerHeight(),
            w.background(),
            menus,
            w.menuBar()->isVisible(),
            top(w.control("超文本浏览框2")),
            height(w.control("超文本浏览框2")),
            left(w.control("按钮1")),
            caption(w.control("超级按钮1")),
            isShown(w.control("超级按钮2")),
            isShown(w.control("超级按钮3")),
            caption(w.control("超级按钮3")),
            w.alwaysOnTop()};
}

// This is the state after start, 739 by 625, and also the one that restoring leads to. The chat
// button at 669 fits only the wide window.
const Shape kFullWideUnpinned{739,  625, Background::Default,  allMenus(), true,  60,
                              481,  669, QStringLiteral("<<"), false,      false, QStringLiteral("总在最前"),
                              false};
// Compact mode leaves the chat button at 669 and the caption at "<<", although the window is now
// only 508 wide. The pane moves up from 60 to 0 and shrinks from 481 to 455.
const Shape kCompactFromWide{508,  516,  Background::Black,          {},   false, 0, 455, 669, QStringLiteral("<<"),
                             true, true, QStringLiteral("总在最前"), false};

}  // namespace

namespace QTest {
// QCOMPARE prints both values through this specialisation when they differ; without it a failed
// comparison would not show which field is wrong.
template <>
char* toString(const Shape& s)
{
    // The text is copied with qstrdup because the caller, QTest, frees it with delete[]. The
    // QByteArray behind constData() is gone by the end of the statement.
    return qstrdup(QStringLiteral("{%1x%2 bg=%3 menus=[%4] bar=%5 pane=%6/%7 chat=%8 width='%9' restore=%10 pin=%11 "
                                  "pin='%12' pinned=%13}")
                       .arg(s.width)
                       .arg(s.height)
                       .arg(int(s.background))
                       .arg(s.menus.join(u'|'))
                       .arg(s.menuBarShown)
                       .arg(s.paneTop)
                       .arg(s.paneHeight)
                       .arg(s.chatButtonLeft)
                       .arg(s.widthCaption)
                       .arg(s.restoreShown)
                       .arg(s.pinShown)
                       .arg(s.pinCaption)
                       .arg(s.pinned)
                       .toUtf8()
                       .constData());
}
}  // namespace QTest

class DisplayModesTest final : public QObject {
    Q_OBJECT

private:
    // One server serves all the tests while each gets a new window, so requests stay recorded from
    // one test to the next until clear() is called.
    LocalHttpServer m_server;
    std::unique_ptr<MainWindow> m_window;

    void press(QKeySequence key)
    {
        // Qt delivers shortcuts only to the active window, and a click or a mode change may have
        // come just before, so activation is awaited for each key.
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        QTest::keySequence(m_window.get(), key);
    }
    void click(const char* button) { QTest::mouseClick(m_window->control(button), Qt::LeftButton); }
    Shape shape() { return shapeOf(*m_window); }

private Q_SLOTS:
    void init()
    {
        m_window = std::make_unique<MainWindow>(testSettings(m_server), testWeb());
        m_window->show();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    }

    void cleanup() { m_window.reset(); }

    // The other tests start from this state and compare with it, so if this one fails, their
    // failures may have the same cause.
    void startsFullWideAndUnpinned() { QCOMPARE(shape(), kFullWideUnpinned); }

    void compactAndRestore_switchTheWholeLayout()
    {
        press(Qt::Key_F7);
        QCOMPARE(shape(), kCompactFromWide);
        // No menu bar row remains: the playback pane begins right under the title bar.
        QTRY_COMPARE(m_window->control("超文本浏览框2")->mapTo(m_window.get(), QPoint(0, 0)), QPoint(0, 0));
        // The frame is measured too, to show that the real window has the size which outerWidth()
        // and outerHeight() report.
        QCOMPARE(m_window->frameGeometry().size(), QSize(508, 516));

        press(Qt::Key_F7);  // again: the same values, nothing else
        QCOMPARE(shape(), kCompactFromWide);

        click("超级按钮2");
        QCOMPARE(shape(), kFullWideUnpinned);
        QCOMPARE(m_window->frameGeometry().size(), QSize(739, 625));
        // The pane's own top is 60 again, but measured from the main window it lies lower, because
        // the menu bar is back above it.
        QTRY_VERIFY(m_window->control("超文本浏览框2")->mapTo(m_window.get(), QPoint(0, 0)).y() > 60);
    }

    void widthToggle_alternatesNarrowAndWide()
    {
        click("超级按钮1");
        // Starting from the full shape and changing three fields states that nothing else may
        // move: the height stays 625 and the menus stay shown.
        Shape narrow = kFullWideUnpinned;
        narrow.width = 508;
        narrow.chatButtonLeft = 400;
        narrow.widthCaption = QStringLiteral(">>");
        QCOMPARE(shape(), narrow);
        QCOMPARE(m_window->frameGeometry().width(), 508);
        click("超级按钮1");
        QCOMPARE(shape(), kFullWideUnpinned);
    }

    void narrowThenCompactThenRestore_endsWide()
    {
        click("超级按钮1");
        press(Qt::Key_F7);
        // Compact mode is 508 wide from either start. The chat button at 400 and the caption ">>"
        // are carried over from the narrow state.
        Shape compactFromNarrow = kCompactFromWide;
        compactFromNarrow.chatButtonLeft = 400;
        compactFromNarrow.widthCaption = QStringLiteral(">>");
        QCOMPARE(shape(), compactFromNarrow);
        click("超级按钮2");
        // Restoring does not remember that the window was narrow: it is 739 wide again, with the
        // button at 669 and the caption "<<".
        QCOMPARE(shape(), kFullWideUnpinned);
    }

    void widenWhileCompact_changesOnlyWidthChatButtonAndCaption()
    {
        click("超级按钮1");  // narrow first, so that widening has something to change
        press(Qt::Key_F7);
        press(Qt::Key_F8);
        // Widening moves the chat button from 400 to 669 and turns ">>" into "<<", which are
        // already the values of kCompactFromWide. Only the width still has to be set, and the
        // height stays 516.
        Shape expected = kCompactFromWide;
        expected.width = 739;
        QCOMPARE(shape(), expected);
        QCOMPARE(m_window->frameGeometry().size(), QSize(739, 516));
        click("超级按钮2");
        QCOMPARE(shape(), kFullWideUnpinned);
    }

    void pinnedThroughTheMenu_thenCompact_pinButtonNeedsTwoClicksToUnpin()
    {
        press(Qt::Key_F3);
        QVERIFY(m_window->alwaysOnTop());
        QVERIFY(m_window->isVisible());
        press(Qt::Key_F7);
        // F3 pins the window without touching the button, so the caption still offers to pin.
        QCOMPARE(tivora::toolkit::caption(m_window->control("超级按钮3")), QStringLiteral("总在最前"));
        // The button acts on its caption, not on the window's state. This first click pins a
        // window that is already pinned and changes the caption; only the second one unpins.
        click("超级按钮3");
        QVERIFY(m_window->alwaysOnTop());
        QCOMPARE(tivora::toolkit::caption(m_window->control("超级按钮3")), QStringLiteral("取消置顶"));
        click("超级按钮3");
        QVERIFY(!m_window->alwaysOnTop());
        QCOMPARE(tivora::toolkit::caption(m_window->control("超级按钮3")), QStringLiteral("总在最前"));
        QVERIFY(m_window->isVisible());
    }

    void pinnedThroughTheButton_staysPinnedAfterRestoreAndTheMenuUnpins()
    {
        press(Qt::Key_F7);
        click("超级按钮3");
        QVERIFY(m_window->alwaysOnTop());
        click("超级按钮2");
        // Restoring changes the layout only; the pin and the button's caption are left as they
        // are.
        QVERIFY(m_window->alwaysOnTop());
        QCOMPARE(tivora::toolkit::caption(m_window->control("超级按钮3")), QStringLiteral("取消置顶"));
        press(Qt::Key_F4);
        QVERIFY(!m_window->alwaysOnTop());
        // F4 unpins without updating the caption, just as F3 pins without it, so the button still
        // offers to unpin.
        QCOMPARE(tivora::toolkit::caption(m_window->control("超级按钮3")), QStringLiteral("取消置顶"));
        press(Qt::Key_F7);
        click("超级按钮3");  // sets always-on-top off (already off) and the caption back
        QVERIFY(!m_window->alwaysOnTop());
        QCOMPARE(tivora::toolkit::caption(m_window->control("超级按钮3")), QStringLiteral("总在最前"));
    }

    void pinningTwiceOrUnpinningAnUnpinnedWindow_changesNothing()
    {
        const WId before = m_window->winId();
        const Qt::WindowFlags unpinnedFlags = m_window->windowFlags();
        press(Qt::Key_F4);
        QVERIFY(!m_window->alwaysOnTop());
        // Unpinning an unpinned window has to leave the flags exactly as they were, not merely
        // keep alwaysOnTop() false.
        QCOMPARE(m_window->windowFlags(), unpinnedFlags);
        QCOMPARE(m_window->winId(), before);  // the native window was not re-created
        press(Qt::Key_F3);
        QVERIFY(m_window->alwaysOnTop());
        const Qt::WindowFlags pinnedFlags = m_window->windowFlags();
        // Pinning has to show in the flags; otherwise the comparison after the second F3 would
        // prove nothing.
        QVERIFY(pinnedFlags != unpinnedFlags);
        press(Qt::Key_F3);
        QVERIFY(m_window->alwaysOnTop());
        QCOMPARE(m_window->windowFlags(), pinnedFlags);
        // The id is still the one from the start, so the first, effective pin did not re-create
        // the native window either.
        QCOMPARE(m_window->winId(), before);
    }

    void pinning_keepsTheWindowShownAndThePagesLoaded()
    {
        auto* playback = &m_window->controls().playbackPane;
        auto* banner = &m_window->controls().bannerPane;
        QTRY_VERIFY_WITH_TIMEOUT(m_server.targets().contains("/soft/1st.htm"), kLoadTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(m_server.targets().contains("/soft/ad/ad.htm"), kLoadTimeout);
        // The panes' own addresses are awaited as well, since a request that has arrived does not
        // mean its page is showing.
        QTRY_COMPARE_WITH_TIMEOUT(playback->url().path(), QStringLiteral("/soft/1st.htm"), kLoadTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(banner->url().path(), QStringLiteral("/soft/ad/ad.htm"), kLoadTimeout);
        const QPoint position = m_window->pos();
        // The list is emptied only after both pages have loaded, so that a late first request
        // cannot be taken for a reload.
        m_server.clear();
        press(Qt::Key_F3);
        QVERIFY(m_window->isVisible());
        press(Qt::Key_F4);
        QVERIFY(m_window->isVisible());
        // Re-creating or hiding and showing a window can move it, so the position is checked after
        // pinning and unpinning.
        QCOMPARE(m_window->pos(), position);
        QCOMPARE(playback->url().path(), QStringLiteral("/soft/1st.htm"));
        QCOMPARE(banner->url().path(), QStringLiteral("/soft/ad/ad.htm"));
        // Nothing was reloaded: a reload asked for afterwards is the first request to arrive.
        press(Qt::Key_F6);
        QTRY_VERIFY_WITH_TIMEOUT(!m_server.targets().isEmpty(), kLoadTimeout);
        QTest::qWait(300);
        // F6 reloads the playback pane alone. Exactly one entry is allowed: a reload caused by F3
        // or F4 would add another, and so would a reload of the banner. The 300 ms before give a
        // straggler time to arrive.
        QCOMPARE(m_server.targets(), QList<QByteArray>{"/soft/1st.htm"});
        // The shortcuts still reach the window.
        press(Qt::Key_F7);
        QCOMPARE(m_window->outerHeight(), 516);
    }

    void menusReturnInTableOrder()
    {
        press(Qt::Key_F7);
        click("超级按钮2");
        // QStringList compares element by element, so menus that came back in another order would
        // fail here even if all six were shown.
        QCOMPARE(shape().menus, allMenus());
    }
};

TIVORA_TEST_MAIN(DisplayModesTest)
#include "tst_display_modes.moc"
