// SPDX-License-Identifier: MIT
// Choosing entries in the real tree and using the bottom bar lead the real playback pane (or the
// desktop browser) to the expected address.
#include "support/local_http_server.h"
#include "support/main_window_fixture.h"
#include "support/recording_launcher.h"
#include "support/test_main.h"
#include "support/test_settings.h"
#include "toolkit/properties.h"
#include "ui/main_window.h"
#include "web/web_pane.h"

#include <QPushButton>
#include <QTreeWidget>
#include <QWebEngineView>

#include <memory>

using tivora::test::MainWindowFixture;
using tivora::ui::MainWindow;

namespace {

// In milliseconds, an upper limit for each wait on a page load or a browser launch.
constexpr int kLoadTimeout = 20000;

}  // namespace

// Every test starts from a fresh window on its start page with an empty request log. Entries are
// named by their position in the tree, and results are read in three places: the targets the
// server was asked for, the address of the playback pane, and the addresses handed to the
// recording launcher in place of a desktop browser.
class ChannelNavigationTest final : public QObject, private MainWindowFixture {
    Q_OBJECT

private:
    QTreeWidget* tree() const { return static_cast<QTreeWidget*>(m_window->control("树型框1")); }
    // Points into the window's own controls, so it must be fetched again for each window and not
    // kept past closeMainWindow().
    const tivora::web::WebPane* playbackPane() const { return &m_window->controls().playbackPane; }

    // Waits until the playback pane shows its start page, then forgets the start-up requests.
    void waitForStartPages()
    {
        // All three waits come before the clear. Many tests compare the whole log with one target,
        // so a start-up request that arrived late would make them fail.
        QTRY_VERIFY_WITH_TIMEOUT(m_server.targets().contains("/soft/1st.htm"), kLoadTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(m_server.targets().contains("/soft/ad/ad.htm"), kLoadTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(playbackPane()->url().path(), QStringLiteral("/soft/1st.htm"), kLoadTimeout);
        m_server.clear();
    }

    // Lets pending navigations reach the server, so that "nothing happened" is a real observation.
    void settle() { QTest::qWait(1500); }

    // Walks the tree from top to bottom, heads and collapsed entries included, and counts from 0.
    // Expanding a head therefore shifts no position, and the numbers can be compared with
    // selectedItem(). Past the last entry the result is null, which most callers do not check.
    QTreeWidgetItem* itemAt(int position) const
    {
        int index = 0;
        for (QTreeWidgetItemIterator it(tree()); *it; ++it, ++index) {
            if (index == position)
                return *it;
        }
        return nullptr;
    }

    void clickItem(QTreeWidgetItem* item)
    {
        // An entry under a collapsed head has no rectangle to click, so every ancestor is opened
        // first.
        for (QTreeWidgetItem* parent = item->parent(); parent; parent = parent->parent())
            parent->setExpanded(true);
        // Scrolling must come before the rectangle is read, since the rectangle is relative to the
        // viewport and changes with the scroll position.
        tree()->scrollToItem(item);
        const QRect rect = tree()->visualItemRect(item);
        QVERIFY(rect.isValid());
        QTest::mouseClick(tree()->viewport(), Qt::LeftButton, {}, rect.center());
    }

private Q_SLOTS:
    void init()
    {
        QVERIFY(openMainWindow(Shown::Exposed));
        waitForStartPages();
    }

    void cleanup()
    {
        closeMainWindow();
        m_server.clear();
    }

    void clickingEntries_performTheirActions_data()
    {
        // An empty paneTarget means that the pane must stay on its start page, an empty browserUrl
        // that no browser may be started. A row with both empty, as for the heads, expects the
        // click to select and do nothing else.
        QTest::addColumn<int>("index");
        QTest::addColumn<QByteArray>("paneTarget");
        QTest::addColumn<QString>("browserUrl");
        const QString portal = m_server.baseUrl();
        QTest::newRow("513 under hot channels") << 1 << QByteArray("/soft/513.htm") << QString();
        // The same channel stands at positions 1 and 603, and both lead to the same page.
        QTest::newRow("513 again under Hong Kong") << 603 << QByteArray("/soft/513.htm") << QString();
        QTest::newRow("455四川卫视") << 521 << QByteArray("/soft/455.htm") << QString();
        QTest::newRow("006.CCTV5(REG标清)") << 30 << QByteArray("/soft/006.htm") << QString();
        QTest::newRow("hidden channels help") << 937 << QByteArray("/soft/2st.htm") << QString();
        QTest::newRow("SopCast link leaf") << 596 << QByteArray() << portal + QStringLiteral("/ppother/sop.htm");
        QTest::newRow("donation link leaf")
            << 938 << QByteArray() << QStringLiteral("http://127.0.0.2:8732/thread-5821-1-1.html");
        QTest::newRow("category head") << 206 << QByteArray() << QString();
        QTest::newRow("region head") << 207 << QByteArray() << QString();
    }

    void clickingEntries_performTheirActions()
    {
        QFETCH(int, index);
        QFETCH(QByteArray, paneTarget);
        QFETCH(QString, browserUrl);
        QTreeWidgetItem* item = itemAt(index);
        QVERIFY(item);
        clickItem(item);
        QCOMPARE(tivora::toolkit::selectedItem(tree()), index);
        if (!paneTarget.isEmpty()) {
            // The whole log is compared, not searched: one click must cause exactly one request,
            // so an entry that acted on both the press and the selection change would fail here.
            QTRY_COMPARE_WITH_TIMEOUT(m_server.targets(), QList<QByteArray>{paneTarget}, kLoadTimeout);
            QTRY_COMPARE_WITH_TIMEOUT(playbackPane()->url().path(), QString::fromLatin1(paneTarget), kLoadTimeout);
        } else {
            // Without this pause the empty log would prove nothing, as a request might still be on
            // its way.
            settle();
            QCOMPARE(m_server.targets(), QList<QByteArray>{});
            QCOMPARE(playbackPane()->url().path(), QStringLiteral("/soft/1st.htm"));
        }
        // One launch is expected, with the address as its only argument.
        if (!browserUrl.isEmpty())
            QTRY_COMPARE_WITH_TIMEOUT(m_launcher->invocations(), QList<QStringList>{{browserUrl}}, kLoadTimeout);
        else
            QCOMPARE(m_launcher->invocations(), QList<QStringList>{});
    }

    void arrowKeys_playEachChannelTheyReach()
    {
        tree()->setFocus();
        QTreeWidgetItem* hot = tree()->topLevelItem(0);
        tree()->setCurrentItem(hot);             // the head: no action
        QTest::keyClick(tree(), Qt::Key_Right);  // expands it
        QTest::keyClick(tree(), Qt::Key_Down);   // 1: 513
        QTRY_COMPARE_WITH_TIMEOUT(m_server.targets(), QList<QByteArray>{"/soft/513.htm"}, kLoadTimeout);
        QTest::keyClick(tree(), Qt::Key_Down);  // 2: 514
        // The second Down follows without waiting for 514 to load, so its request may or may not
        // reach the server. That is why the log is only searched for 604 below.
        QTest::keyClick(tree(), Qt::Key_Down);  // 3: 604
        QTRY_VERIFY_WITH_TIMEOUT(m_server.targets().contains("/soft/604.htm"), kLoadTimeout);
        QCOMPARE(tivora::toolkit::selectedItem(tree()), 3);
        // The pane has to arrive at 604 before the next key, so that the step back to 514 starts
        // from a finished navigation.
        QTRY_COMPARE_WITH_TIMEOUT(playbackPane()->url().path(), QStringLiteral("/soft/604.htm"), kLoadTimeout);
        QTest::keyClick(tree(), Qt::Key_Up);  // 2: 514
        QTRY_COMPARE_WITH_TIMEOUT(playbackPane()->url().path(), QStringLiteral("/soft/514.htm"), kLoadTimeout);
    }

    void keyboardOntoLinkLeaves_selectsAndOpensOnlyOnReturn_data()
    {
        QTest::addColumn<QList<int>>("expanded");  // heads opened first
        QTest::addColumn<int>("start");            // chosen first: a channel or a head
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("landsOn");
        QTest::addColumn<QString>("opened");  // what the browser gets, if anything
        const QString sopCast = m_server.baseUrl() + QStringLiteral("/ppother/sop.htm");
        const QString donation = QStringLiteral("http://127.0.0.2:8732/thread-5821-1-1.html");
        // From 890 six steps down cross the leaves 891 to 895 and end on 896, the last of them.
        const QList<int> down6(6, Qt::Key_Down);
        QTest::newRow("Down onto url.SopCast")
            << QList<int>{0} << 21 << QList<int>{Qt::Key_Down} << QString() << 22 << QString();
        QTest::newRow("Up onto url.SopCast")
            << QList<int>{0} << 23 << QList<int>{Qt::Key_Up} << QString() << 22 << QString();
        QTest::newRow("Down past the six link leaves of 补充频道")
            << QList<int>{830} << 890 << down6 << QString() << 896 << QString();
        QTest::newRow("End onto the donation leaf")
            << QList<int>{936} << 936 << QList<int>{Qt::Key_End} << QString() << 938 << QString();
        // Only 937 and 938 lie below the head 936, so a page down stops at the last entry, just as
        // End does.
        QTest::newRow("Page Down onto the donation leaf")
            << QList<int>{936} << 936 << QList<int>{Qt::Key_PageDown} << QString() << 938 << QString();
        // Letters go to the find field, which opens over the tree: the tree's selection stays.
        QTest::newRow("letters typed stay off url.SopCast")
            << QList<int>{0} << 21 << QList<int>{} << QStringLiteral("url") << 21 << QString();
        // The arrow only selects 22; it is the Return after it that opens the address.
        QTest::newRow("Down then Return opens url.SopCast")
            << QList<int>{0} << 21 << QList<int>{Qt::Key_Down, Qt::Key_Return} << QString() << 22 << sopCast;
        QTest::newRow("End then keypad Enter opens the donation page")
            << QList<int>{936} << 936 << QList<int>{Qt::Key_End, Qt::Key_Enter} << QString() << 938 << donation;
        QTest::newRow("Return on a head opens nothing")
            << QList<int>{} << 24 << QList<int>{Qt::Key_Return} << QString() << 24 << QString();
    }

    void keyboardOntoLinkLeaves_selectsAndOpensOnlyOnReturn()
    {
        QFETCH(QList<int>, expanded);
        QFETCH(int, start);
        QFETCH(QList<int>, keys);
        QFETCH(QString, typed);
        QFETCH(int, landsOn);
        QFETCH(QString, opened);
        for (int head : expanded)
            itemAt(head)->setExpanded(true);
        tree()->setFocus();
        tree()->setCurrentItem(itemAt(start));
        // Choosing the start entry may itself play a channel, as 21 does. That load must be over
        // before the pane's address is noted and the log cleared, or it would be blamed on the
        // keys.
        settle();
        const QString pane = playbackPane()->url().path();
        m_server.clear();

        for (int key : keys)
            QTest::keyClick(tree(), Qt::Key(key));
        // For rows without letters this sends nothing, so one body serves both the key rows and
        // the letter row.
        QTest::keyClicks(tree(), typed);
        QCOMPARE(tivora::toolkit::selectedItem(tree()), landsOn);
        settle();
        QCOMPARE(m_launcher->urls(), opened.isEmpty() ? QStringList() : QStringList{opened});
        // This holds for the SopCast leaf too, although its address is on the test server: the
        // launcher records the address and the page is not fetched.
        QCOMPARE(m_server.targets(), QList<QByteArray>{});
        QCOMPARE(playbackPane()->url().path(), pane);
    }

    // 补充频道(106) holds 813.超级体育9, six link leaves and 814.MTV台湾频道 in a row. A drag moves
    // the selection row by row: channels play as it passes, link leaves open only on a click.
    void draggingOverTheTree_opensNoLinkLeafItPasses_data()
    {
        QTest::addColumn<QList<int>>("rows");  // pressed on the first, released on the last
        QTest::addColumn<QByteArray>("played");
        QTest::addColumn<QStringList>("opened");
        const QList<int> leaves{891, 892, 893, 894, 895, 896};
        QTest::newRow("813 down over the six link leaves to 814")
            << QList<int>{890} + leaves + QList<int>{897} << QByteArray("/soft/814.htm") << QStringList{};
        QTest::newRow("from a link leaf down to 814")
            << QList<int>{894, 895, 896, 897} << QByteArray("/soft/814.htm") << QStringList{};
        // Pressing on 814 may play it, so the empty played column makes no claim about the pane;
        // the row only checks that the browser stays closed.
        QTest::newRow("814 up onto a link leaf") << QList<int>{897, 896, 895} << QByteArray() << QStringList{};
        // The pointer leaves 894 for 895 and comes back. Press and release on the same leaf count
        // as a click, so its address opens once, and 895 in between opens nothing.
        QTest::newRow("pressed and released on one link leaf")
            << QList<int>{894, 895, 894} << QByteArray()
            << QStringList{m_server.baseUrl() + QStringLiteral("/ppother/Syri.htm")};
    }

    void draggingOverTheTree_opensNoLinkLeafItPasses()
    {
        QFETCH(QList<int>, rows);
        QFETCH(QByteArray, played);
        QFETCH(QStringList, opened);
        // 830 is the head above these rows; while it is collapsed they have no rectangles to press
        // on.
        itemAt(830)->setExpanded(true);
        // Puts the first row in the middle of the view, which leaves room to drag both up and down
        // from it.
        tree()->scrollToItem(itemAt(rows.front()), QAbstractItemView::PositionAtCenter);
        // Looks the rectangle up at each call, so a position stays right even if the tree scrolls
        // during the drag.
        const auto centre = [this](int row) { return tree()->visualItemRect(itemAt(row)).center(); };
        QWidget* viewport = tree()->viewport();

        QTest::mousePress(viewport, Qt::LeftButton, {}, centre(rows.front()));
        // The first row is left out because the press has already landed on it. The pointer visits
        // every row in between, as a jump to the last would not show what passing over a leaf
        // does.
        for (int row : rows.mid(1))
            QTest::mouseMove(viewport, centre(row));
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, centre(rows.back()));
        QCOMPARE(tivora::toolkit::selectedItem(tree()), rows.back());
        if (!played.isEmpty())
            QTRY_VERIFY_WITH_TIMEOUT(m_server.targets().contains(played), kLoadTimeout);
        // Gives a late browser launch time to appear before the list of opened addresses is
        // compared.
        settle();
        QCOMPARE(m_launcher->urls(), opened);
    }

    void playButton_loadsTheBoxContentUnchanged_data()
    {
        // When clickIntoBox is false the prompt text is still in the box and is sent as if it were
        // a channel code. A click into the box clears the prompt.
        QTest::addColumn<bool>("clickIntoBox");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("target");
        // The prompt travels as UTF-8 percent escapes on the wire, as any browser sends it.
        QTest::newRow("prompt never cleared")
            << false << QString()
            << QByteArray("/soft/" + QStringLiteral("请输入频道编号").toUtf8().toPercentEncoding() + ".htm");
        // The box is not checked for content: an empty one yields a page name that is nothing but
        // the extension.
        QTest::newRow("empty") << true << QString() << QByteArray("/soft/.htm");
        // The code is used as typed, so 5 asks for 5.htm and not for 005.htm.
        QTest::newRow("5 gets no leading zeros") << true << QStringLiteral("5") << QByteArray("/soft/5.htm");
        QTest::newRow("a typed code") << true << QStringLiteral("217") << QByteArray("/soft/217.htm");
    }

    void playButton_loadsTheBoxContentUnchanged()
    {
        QFETCH(bool, clickIntoBox);
        QFETCH(QString, typed);
        QFETCH(QByteArray, target);
        QWidget* box = m_window->control("编辑框1");
        if (clickIntoBox)
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(30, 12));
        // An empty text sends no keys, which leaves the box with the prompt or, after a click,
        // with nothing.
        QTest::keyClicks(box, typed);
        QTest::mouseClick(m_window->control("按钮2"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(m_server.targets(), QList<QByteArray>{target}, kLoadTimeout);
    }

    void lookupButton_opensTheCodeListInTheBrowser()
    {
        QTest::mouseClick(m_window->control("按钮3"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(m_launcher->invocations(),
                                  QList<QStringList>{{m_server.baseUrl() + QStringLiteral("/pd.htm")}}, kLoadTimeout);
        // The launch has been seen by now; the pause is for the pane, which must not load the list
        // as well.
        settle();
        QCOMPARE(m_server.targets(), QList<QByteArray>{});
    }

    void choosingTheSameChannelAgain_loadsItAgain()
    {
        clickItem(itemAt(1));
        QTRY_COMPARE_WITH_TIMEOUT(m_server.targets(), QList<QByteArray>{"/soft/513.htm"}, kLoadTimeout);
        // The first load has to be in place before the second click, so that the second request is
        // a true reload of the page already shown.
        QTRY_COMPARE_WITH_TIMEOUT(playbackPane()->url().path(), QStringLiteral("/soft/513.htm"), kLoadTimeout);
        // Uses the channel's other place in the tree. The selection moves from 1 to 603 but the
        // address stays the same, and the second entry in the log shows that an equal address is
        // not skipped.
        clickItem(itemAt(603));
        QTRY_COMPARE_WITH_TIMEOUT(m_server.targets(), (QList<QByteArray>{"/soft/513.htm", "/soft/513.htm"}),
                                  kLoadTimeout);
    }
};

TIVORA_TEST_MAIN(ChannelNavigationTest)
#include "tst_channel_navigation.moc"
