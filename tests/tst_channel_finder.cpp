// SPDX-License-Identifier: MIT
// The find field over the real channel tree: Ctrl+F and letters typed in the tree open it, the
// list moves with Up and Down, Return or a click plays the channel as its tree row does and
// selects that row, Escape gives the focus back, and the window's layout is as it was while the
// field is closed.
#include "support/local_http_server.h"
#include "support/main_window_fixture.h"
#include "support/recording_launcher.h"
#include "support/test_main.h"
#include "support/test_settings.h"
#include "toolkit/find_panel.h"
#include "toolkit/properties.h"
#include "ui/channel_finder.h"
#include "ui/display_operations.h"
#include "ui/main_window.h"
#include "web/web_pane.h"

#include <QAccessible>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTreeWidget>

#include <memory>

using tivora::test::MainWindowFixture;
using tivora::toolkit::FindPanel;
using tivora::ui::MainWindow;
using namespace Qt::StringLiterals;

namespace {

// In milliseconds. The QTRY macros return as soon as their condition holds, so this length is
// spent in full only when a test is failing.
constexpr int kLoadTimeout = 20000;

// One shown control of the window. The defaulted comparison takes in the name, so two lists are
// equal only if the same controls stand in the same order at the same places.
struct Placement {
    QString name;
    QRect geometry;
    bool visible;
    friend bool operator==(const Placement&, const Placement&) = default;
};

}  // namespace

// Each test gets its own window from init(), with the start-up requests already dropped, and
// drives it with key and mouse events alone. What was played is read from the server's recorded
// targets, what was chosen from the tree's selected position.
class ChannelFinderTest final : public QObject, private MainWindowFixture {
    Q_OBJECT

private:
    QTreeWidget* tree() const { return static_cast<QTreeWidget*>(m_window->control("树型框1")); }
    // Null until the find field is first used. isOpen() allows for that; rows() and waitForRows()
    // do not, so they may be called only after something has opened the field.
    FindPanel* panel() const { return m_window->channelFinder().panel(); }
    bool isOpen() const { return panel() && panel()->isOpen(); }

    // Both start-up loads must be over before the log is cleared. A late request for the ad page
    // would otherwise turn up in tests that expect an empty log or exactly one target.
    void waitForStartPages()
    {
        QTRY_COMPARE_WITH_TIMEOUT(m_window->controls().playbackPane.url().path(), u"/soft/1st.htm"_s, kLoadTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(m_server.targets().contains("/soft/ad/ad.htm"), kLoadTimeout);
        m_server.clear();
    }

    // Runs the event loop for a fixed time before a check that nothing was loaded, since there is
    // no condition to wait for in that case.
    void settle() { QTest::qWait(1500); }

    // Goes to whichever widget has the focus, so the shortcut is tried from the number box as well
    // as from the tree. Some widget must have the focus.
    void pressFind() { QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::ControlModifier); }

    // Types into the focused widget, key by key, as a keyboard does.
    void type(const QString& text) { QTest::keyClicks(QApplication::focusWidget(), text); }

    // The list's rows once the index is there.
    QStringList rows()
    {
        QStringList texts;
        for (int row = 0; row < panel()->list()->count(); ++row)
            texts.append(panel()->list()->item(row)->text());
        return texts;
    }
    bool waitForRows()
    {
        // Both conditions are needed: the notice for a query without matches is a row too, but it
        // leaves the current row at -1. For such a query this gives up after ten seconds and
        // returns false.
        return QTest::qWaitFor([&] { return panel()->list()->count() > 0 && panel()->currentRow() >= 0; }, 10000);
    }

    // Every control of the window where it stands, and whether it is shown.
    QList<Placement> placements() const
    {
        QList<Placement> result;
        const auto children = m_window->clientArea()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        for (QWidget* child : children) {
            // Hidden controls are left out, so one that was created later and is hidden again
            // makes no difference to the comparison. isHidden() asks for the child's own state,
            // whether or not the window is on screen.
            if (!child->isHidden())
                result.append({child->objectName(), child->geometry(), true});
        }
        return result;
    }

private Q_SLOTS:
    void init()
    {
        QVERIFY(openMainWindow());
        waitForStartPages();
    }

    void cleanup()
    {
        // The window goes first, so whatever it requested up to its closing is dropped from the
        // log as well.
        closeMainWindow();
        m_server.clear();
    }

    void ctrlF_opensTheFieldOverTheTree_andEscapeGivesTheFocusBack()
    {
        const QList<Placement> before = placements();
        QVERIFY(!panel());  // nothing is made before the first use
        QWidget* numberBox = m_window->control("编辑框1");
        numberBox->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), numberBox);

        pressFind();
        QVERIFY(isOpen());
        QCOMPARE(panel()->geometry(), tree()->geometry());
        QCOMPARE(QApplication::focusWidget(), panel()->field());
        QCOMPARE(panel()->query(), QString());

        QTest::keyClick(panel()->field(), Qt::Key_Escape);
        QVERIFY(!isOpen());
        // The focus returns to where it was before Ctrl+F, here the number box, not to the tree
        // that the field covered.
        QCOMPARE(QApplication::focusWidget(), numberBox);
        QCOMPARE(placements(), before);
        settle();
        QCOMPARE(m_server.targets(), QList<QByteArray>());
    }

    void aLetterTypedInTheTree_opensTheFieldWithIt_digitsStayTheTrees()
    {
        tree()->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), tree());
        QTest::keyClick(tree(), Qt::Key_1, Qt::NoModifier);
        QVERIFY(!isOpen());

        // This one key both opens the field and becomes its first character: the next three are
        // typed into the field and the query reads "hnws".
        QTest::keyClick(tree(), Qt::Key_H, Qt::NoModifier);
        QVERIFY(isOpen());
        QCOMPARE(QApplication::focusWidget(), panel()->field());
        type(u"nws"_s);
        QCOMPARE(panel()->query(), u"hnws"_s);
        QVERIFY(waitForRows());
        QCOMPARE(rows().value(0), u"217 湖南卫视\n热门频道"_s);
        // The letters are pinyin initials: hu nan wei shi gives hnws, while 湖南经视 would be hnjs and
        // must not be found.
        QVERIFY(!rows().join(u'|').contains(u"湖南经视"));

        QTest::keyClick(panel()->field(), Qt::Key_Escape);
        QCOMPARE(QApplication::focusWidget(), tree());
    }

    void chineseFromAnInputMethod_opensTheFieldWithIt()
    {
        tree()->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), tree());
        // Committed text arrives without a key press, so the tree has to pass it on by another way
        // than the letters above.
        QInputMethodEvent commit;
        commit.setCommitString(u"凤凰"_s);
        QApplication::sendEvent(tree(), &commit);
        QVERIFY(isOpen());
        QCOMPARE(panel()->query(), u"凤凰"_s);
        QVERIFY(waitForRows());
        QVERIFY(rows().value(0).startsWith(u"513 凤凰卫视中文台(UUS)\n"));
    }

    void upDownAndReturn_playTheChosenChannel_andSelectItsRow()
    {
        tree()->setFocus();
        pressFind();
        type(u"fhws"_s);
        QVERIFY(waitForRows());
        // A channel that stands under two categories of the tree is one row here, with both
        // categories on its second line. Only the first two rows are compared, so further matches
        // may follow.
        QCOMPARE(rows().mid(0, 2), (QStringList{u"513 凤凰卫视中文台(UUS)\n热门频道、香港"_s,
                                                u"514 凤凰卫视中文台(SOP)\n热门频道、香港"_s}));
        QCOMPARE(panel()->currentRow(), 0);

        QTest::keyClick(panel()->field(), Qt::Key_Down);
        QTest::keyClick(panel()->field(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(m_server.targets().contains("/soft/514.htm"), kLoadTimeout);
        // Positions count the heads too: 0 is the first category, 1 is 513 and 2 is 514.
        QCOMPARE(tivora::toolkit::selectedItem(tree()), 2);
        QVERIFY(isOpen());  // another channel can be chosen from the same list

        QTest::keyClick(panel()->field(), Qt::Key_Up);
        QTest::keyClick(panel()->field(), Qt::Key_Up);  // no further than the first
        QCOMPARE(panel()->currentRow(), 0);
        QTest::keyClick(panel()->field(), Qt::Key_Enter);
        QTRY_VERIFY_WITH_TIMEOUT(m_server.targets().contains("/soft/513.htm"), kLoadTimeout);
        QCOMPARE(tivora::toolkit::selectedItem(tree()), 1);

        // Chosen again while its row is selected, it plays again.
        m_server.clear();
        // The log was emptied first, or the earlier request for 513 would satisfy the wait. Row 1
        // is already selected, so playing cannot depend on the selection changing.
        QTest::keyClick(panel()->field(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(m_server.targets().contains("/soft/513.htm"), kLoadTimeout);

        QTest::keyClick(panel()->field(), Qt::Key_Escape);
        QCOMPARE(QApplication::focusWidget(), tree());
        QCOMPARE(tree()->currentItem()->text(0), u"513.凤凰卫视中文台(UUS)"_s);
    }

    // The index is built on the first use: a Return that comes before it plays the first match then.
    void returnRightAfterTheFirstKeys_playsTheFirstMatch()
    {
        tree()->setFocus();
        QTest::keyClick(tree(), Qt::Key_H);
        type(u"nws"_s);
        // There is no wait for rows before this Return, so it may come before there is anything to
        // choose.
        QTest::keyClick(panel()->field(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(m_server.targets().contains("/soft/217.htm"), kLoadTimeout);
        QCOMPARE(tivora::toolkit::selectedItem(tree()), 16);
        settle();
        // The exact list, compared after a pause, shows that the early Return played one channel,
        // once.
        QCOMPARE(m_server.targets(), QList<QByteArray>{"/soft/217.htm"});
    }

    // A Return that waits for the index is taken back with the field: dismissed, it plays nothing
    // once the index is there.
    void escapeAfterAnEarlyReturn_playsNothing()
    {
        tree()->setFocus();
        QTest::keyClick(tree(), Qt::Key_H);
        type(u"nws"_s);
        QTest::keyClick(panel()->field(), Qt::Key_Return);
        // Proves that the Return really came too early; with a row already chosen the test would
        // be checking something else.
        QCOMPARE(panel()->currentRow(), -1);  // still preparing the index
        QTest::keyClick(panel()->field(), Qt::Key_Escape);
        QVERIFY(!isOpen());
        QCOMPARE(QApplication::focusWidget(), tree());
        // The search goes on behind the closed field. Having a match rules out that nothing played
        // merely because nothing was found.
        QVERIFY(waitForRows());  // the index is there and has found 217
        settle();
        QCOMPARE(m_server.targets(), QList<QByteArray>());
        QCOMPARE(tivora::toolkit::selectedItem(tree()), -1);
    }

    void aClickOnARow_playsIt()
    {
        pressFind();
        type(u"604"_s);
        QVERIFY(waitForRows());
        // The second row is used, so that a click which merely played the first match would fail.
        QCOMPARE(rows().value(1), u"604 中天新闻台(SOP)\n台湾"_s);
        const QRect second = panel()->list()->visualItemRect(panel()->list()->item(1));
        // Item rectangles are in viewport coordinates, so the click has to be sent to the viewport
        // and not to the list.
        QTest::mouseClick(panel()->list()->viewport(), Qt::LeftButton, {}, second.center());
        QTRY_VERIFY_WITH_TIMEOUT(m_server.targets().contains("/soft/604.htm"), kLoadTimeout);
        QCOMPARE(tree()->currentItem()->text(0), u"604.中天新闻台(SOP)"_s);
        QVERIFY(isOpen());
    }

    void aQueryMatchingNothing_saysSo_andPlaysNothing()
    {
        pressFind();
        type(u"xqzv"_s);
        // waitForRows() cannot serve here, because the notice never becomes the current row.
        QTRY_COMPARE_WITH_TIMEOUT(rows(), QStringList{u"没有找到匹配的频道"_s}, 10000);
        QCOMPARE(panel()->currentRow(), -1);
        QTest::keyClick(panel()->field(), Qt::Key_Return);
        QTest::mouseClick(panel()->list()->viewport(), Qt::LeftButton, {},
                          panel()->list()->visualItemRect(panel()->list()->item(0)).center());
        settle();
        QCOMPARE(m_server.targets(), QList<QByteArray>());
        QCOMPARE(tivora::toolkit::selectedItem(tree()), -1);
    }

    void theFieldAndTheList_areNamed_andTheCountIsTold()
    {
        pressFind();
        type(u"cctv5"_s);
        QVERIFY(waitForRows());
        // Qt keeps and owns these interfaces; the test must not delete them.
        QAccessibleInterface* field = QAccessible::queryAccessibleInterface(panel()->field());
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(panel()->list());
        QCOMPARE(field->role(), QAccessible::EditableText);
        QCOMPARE(field->text(QAccessible::Name), u"查找频道"_s);
        QCOMPARE(list->role(), QAccessible::List);
        QCOMPARE(list->text(QAccessible::Name), u"找到的频道"_s);
        // Built from the list's own count, so the test holds when channels are added to the tree.
        const QString told = u"找到 %1 个频道"_s.arg(panel()->list()->count());
        QCOMPARE(field->text(QAccessible::Description), told);
        QVERIFY(panel()->findChild<QLabel*>()->text() == told);
        // The spoken name is a single line, with a comma between the channel and its category.
        QCOMPARE(list->child(0)->text(QAccessible::Name), u"006 CCTV-5，热门频道"_s);

        QTest::keyClick(panel()->field(), Qt::Key_Backspace);  // "cctv" finds more
        QTRY_VERIFY(field->text(QAccessible::Description) != told);
        QCOMPARE(field->text(QAccessible::Description), u"找到 %1 个频道"_s.arg(panel()->list()->count()));
    }

    void clickingAnotherControl_leavesTheFieldClosed()
    {
        const QList<Placement> before = placements();
        pressFind();
        type(u"hnws"_s);
        QWidget* numberBox = m_window->control("编辑框1");
        QTest::mouseClick(numberBox, Qt::LeftButton);
        QTRY_VERIFY(!isOpen());
        // Here the focus stays with the control that was clicked and is not handed back as Escape
        // does.
        QCOMPARE(QApplication::focusWidget(), numberBox);
        QCOMPARE(placements(), before);
    }

    void theNarrowLayout_keepsTheTreeOutOfTheWindow_andTheFieldClosed()
    {
        tivora::ui::narrowWindow(*m_window);
        // The rectangle must lie wholly inside to count as contained, so a tree that is only
        // partly outside passes this wait too.
        QTRY_VERIFY(!m_window->clientArea()->rect().contains(tree()->geometry()));
        tree()->setFocus();
        pressFind();
        QVERIFY(!isOpen());
        tivora::ui::widenWindow(*m_window);
        QTRY_VERIFY(m_window->clientArea()->rect().contains(tree()->geometry()));
        // The same keys open the field once the tree is back, so the refusal belongs to the narrow
        // layout and does not last.
        pressFind();
        QVERIFY(isOpen());
    }
};

TIVORA_TEST_MAIN(ChannelFinderTest)
#include "tst_channel_finder.moc"
