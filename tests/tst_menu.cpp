// SPDX-License-Identifier: MIT
// The menu bar as built on the real window, and what each entry does, chosen by mouse (the
// QAction) or by its shortcut key.
#include "support/local_http_server.h"
#include "support/main_window_fixture.h"
#include "support/recording_launcher.h"
#include "support/test_main.h"
#include "support/test_settings.h"
#include "ui/display_operations.h"
#include "ui/main_window.h"

#include <QMenu>
#include <QMenuBar>
#include <QWebEngineView>

#include <memory>

using tivora::test::MainWindowFixture;
using tivora::ui::MainWindow;

namespace {

constexpr int kLoadTimeout = 20000;

// One action of the menu tree. Level 0 is a title on the bar, 1 an entry of its menu, 2 an entry
// of a submenu. The action belongs to the window, so an entry must not be used after
// closeMainWindow().
struct BuiltEntry {
    int level;
    QString caption;
    QString shortcut;
    QAction* action;
};

// The menu bar's entries in display order, read back from the widgets.
QList<BuiltEntry> builtEntries(QMenuBar* bar)
{
    QList<BuiltEntry> entries;
    // A std::function, because a lambda held by auto cannot name itself to recurse. The reference
    // capture is fine as walk is only called within this function.
    std::function<void(QMenu*, int)> walk = [&](QMenu* menu, int level) {
        const auto actions = menu->actions();
        for (QAction* action : actions) {
            // An entry is added before its submenu is entered, so a head stands directly in front
            // of its children: a level 1 head, then its level 2 entries, then the next level 1
            // entry.
            entries.append({level, action->text(), action->shortcut().toString(), action});
            if (action->menu())
                walk(action->menu(), level + 1);
        }
    };
    const auto topLevel = bar->actions();
    for (QAction* action : topLevel) {
        entries.append({0, action->text(), QString(), action});
        // There is no null check, unlike for the entries further down: everything on the bar must
        // have a menu.
        walk(action->menu(), 1);
    }
    return entries;
}

QAction* entry(MainWindow& window, const QString& caption)
{
    // Searches the whole tree and returns the first match in display order, or null. The caption
    // must match to the last space: the title " 窗口 " is not found as "窗口". Callers that use the
    // result directly rely on the caption being there.
    const QList<BuiltEntry> entries = builtEntries(window.menuBar());
    for (const BuiltEntry& e : entries) {
        if (e.caption == caption)
            return e.action;
    }
    return nullptr;
}

}  // namespace

// Each test function, and each row of a data-driven one, gets a freshly opened window from init().
// The tests then act on it and compare two complete records: the requests the local server
// received and the command lines the launcher was started with. Comparing whole lists catches an
// extra page load or process as well as a missing one.
class MenuTest final : public QObject, private MainWindowFixture {
    Q_OBJECT

private:
    // The cast is unchecked, so the name must be that of one of the two web views.
    QWebEngineView* pane(const char* name) const { return static_cast<QWebEngineView*>(m_window->control(name)); }

    // For proving that nothing happened: there is no event to wait for, so a stray one is given
    // half a second to show itself.
    void settle() { QTest::qWait(500); }

private Q_SLOTS:
    // Returns only when both panes show their start pages, so that no late request from opening
    // the window falls into a test's record.
    void init()
    {
        QVERIFY(openMainWindow());
        QTRY_VERIFY_WITH_TIMEOUT(m_server.targets().contains("/soft/ad/ad.htm"), kLoadTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(m_server.targets().contains("/soft/1st.htm"), kLoadTimeout);
        // A request reaching the server does not yet mean the pane has moved to the page, so the
        // address is awaited too. Only then can a test navigate or reload without cutting off the
        // first load.
        QTRY_COMPARE_WITH_TIMEOUT(pane("超文本浏览框2")->url().path(), QStringLiteral("/soft/1st.htm"), kLoadTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(pane("超文本浏览框1")->url().path(), QStringLiteral("/soft/ad/ad.htm"), kLoadTimeout);
        // The tests compare the full list of requests, so the start-up ones must be gone.
        m_server.clear();
    }

    // Qt Test calls this after a failed test as well, so no window is left over for the next one.
    void cleanup() { closeMainWindow(); }

    void menuBar_everyEntryIsShownEnabledAndUnchecked()
    {
        const QList<BuiltEntry> built = builtEntries(m_window->menuBar());
        // Counts everything in the tree, titles and submenu heads included, so adding or removing
        // any entry means changing this number.
        QCOMPARE(built.size(), 45);
        for (const BuiltEntry& e : built) {
            // This is the action's own flag, true although its menu has never been popped up.
            QVERIFY2(e.action->isVisible(), qPrintable(e.caption));
            QVERIFY2(e.action->isEnabled(), qPrintable(e.caption));
            QVERIFY2(!e.action->isChecked(), qPrintable(e.caption));
        }
    }

    void menuBar_hasSixMenusWithTheirSpacesAndFourteenShortcuts()
    {
        QStringList topLevel;
        QStringList shortcuts;
        QStringList submenuHeads;
        const QList<BuiltEntry> built = builtEntries(m_window->menuBar());
        for (const BuiltEntry& e : built) {
            // The level is tested first because titles own menus as well and would otherwise count
            // as submenu heads.
            if (e.level == 0)
                topLevel.append(e.caption);
            else if (e.action->menu())
                submenuHeads.append(e.caption);
            if (!e.shortcut.isEmpty())
                shortcuts.append(e.shortcut);
        }
        QCOMPARE(topLevel, (QStringList{QStringLiteral(" 窗口 "), QStringLiteral(" 体育 "), QStringLiteral(" 娱乐 "),
                                        QStringLiteral(" 工具 "), QStringLiteral(" 反馈 "), QStringLiteral(" 帮助")}));
        QCOMPARE(submenuHeads, (QStringList{QStringLiteral("直播"), QStringLiteral("录像"), QStringLiteral("刷新"),
                                            QStringLiteral("查询")}));
        // Both lists are sorted as text, which puts F10 before F2 in each, so only the set of keys
        // matters and not where they sit in the menus. A key given twice makes the list longer
        // than the expected 2 + 12 = 14 and fails.
        shortcuts.sort();
        QStringList expected{QStringLiteral("Ctrl+B"), QStringLiteral("Ctrl+T")};
        for (int f = 1; f <= 12; ++f)
            expected.append(QStringLiteral("F%1").arg(f));
        expected.sort();
        QCOMPARE(shortcuts, expected);
    }

    void entries_openTheirPagesInTheBrowser_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QKeySequence>("key");
        QTest::addColumn<QString>("url");
        // Qt Test runs a _data function before init(), so the server's address has to be known
        // before any window is open, and to stay the same for all rows.
        const QString portal = m_server.baseUrl();
        const QString forum = QStringLiteral("http://127.0.0.2:8732");
        const QString blog = QStringLiteral("http://127.0.0.3:8733/kestrum/blog/category/");
        // The caption doubles as the row's name. An empty key means that the entry has no
        // shortcut, and the test then skips the keyboard half.
        auto row = [](const char* caption, QKeySequence key, const QString& url) {
            QTest::newRow(caption) << QString::fromUtf8(caption) << key << url;
        };
        row("NBA篮球", QKeySequence(Qt::Key_F2), portal);
        row("F1赛车", {}, blog + QStringLiteral("f1直播"));
        row("英超", {}, blog + QStringLiteral("英超直播"));
        row("欧冠", {}, blog + QStringLiteral("欧冠直播"));
        row("德甲", {}, blog + QStringLiteral("德甲直播"));
        row("网球", {}, blog + QStringLiteral("网球直播"));
        row("其他赛事", {}, portal);
        row("篮球", QKeySequence(Qt::Key_F9), forum + QStringLiteral("/forum-83-1.html"));
        row("足球", {}, forum + QStringLiteral("/forum-85-1.html"));
        row("其他视频", {}, forum + QStringLiteral("/forum-93-1.html"));
        row("高清电影", {}, portal + QStringLiteral("/ppother/dl/fengxing.htm"));
        row("电台广播", {}, portal + QStringLiteral("/atc/radio.htm"));
        row("小游戏", {}, portal + QStringLiteral("/game.htm"));
        row("体育赛程", QKeySequence(Qt::Key_F10), portal + QStringLiteral("/atc/table.htm"));
        row("体育比分", QKeySequence(Qt::Key_F11), portal + QStringLiteral("/atc/bf.htm"));
        row("足球转播表", {}, portal + QStringLiteral("/atc/ft.htm"));
        row("电视节目预告", QKeySequence(Qt::CTRL | Qt::Key_T), QStringLiteral("http://127.0.0.4:8734/pg.jsp"));
        row("插件下载", {}, portal + QStringLiteral("/download.htm"));
        row("频道编号对照表", {}, portal + QStringLiteral("/pd.htm"));
        row("频道报错", QKeySequence(Qt::Key_F12), forum + QStringLiteral("/forum-100-1.html"));
        row("提供节目源", {}, forum + QStringLiteral("/forum-100-1.html"));
        row("申请添加频道", {}, forum + QStringLiteral("/forum-100-1.html"));
        row("其他问题", {}, forum + QStringLiteral("/forum-100-1.html"));
        row("广告投放", {}, portal + QStringLiteral("/lx.htm"));
        row("官方网站", {}, portal + QStringLiteral("/tivora.htm"));
        row("论坛", {}, forum + QStringLiteral("/forum-100-1.html"));
        row("使用帮助", QKeySequence(Qt::Key_F1), forum + QStringLiteral("/thread-5934-1-1.html"));
        row("资助Tivora", {}, forum + QStringLiteral("/thread-5821-1-1.html"));
    }

    void entries_openTheirPagesInTheBrowser()
    {
        QFETCH(QString, caption);
        QFETCH(QKeySequence, key);
        QFETCH(QString, url);
        QAction* action = entry(*m_window, caption);
        QVERIFY(action);
        action->trigger();
        // One process with the address as its single argument: a second start, or an extra option,
        // would make the lists differ.
        QTRY_COMPARE_WITH_TIMEOUT(m_launcher->invocations(), QList<QStringList>{{url}}, kLoadTimeout);
        if (!key.isEmpty()) {
            QTest::keySequence(m_window.get(), key);
            // The first invocation is still recorded, so the key press must add exactly one equal
            // to it.
            QTRY_COMPARE_WITH_TIMEOUT(m_launcher->invocations(), (QList<QStringList>{{url}, {url}}), kLoadTimeout);
        }
        settle();
        // No pane was touched: the next page asked for is the first request to arrive.
        entry(*m_window, QStringLiteral("返回"))->trigger();
        // Had the entry also loaded something into a pane, that request would stand in the list
        // before the start page's.
        QTRY_COMPARE_WITH_TIMEOUT(m_server.targets(), QList<QByteArray>{"/soft/1st.htm"}, kLoadTimeout);
    }

    // The desktop browser keeps running; the program hands it the page and goes on at once.
    void externalEntries_doNotWaitForTheBrowser()
    {
        // Assigning the new launcher straight away would build it before the old one is destroyed,
        // and the old one would then put back PATH over the new one's change.
        m_launcher.reset();  // restores PATH before the next one puts its own first
        m_launcher = std::make_unique<RecordingLauncher>(20);
        QTest::keySequence(m_window.get(), QKeySequence(Qt::Key_F1));
        QTest::keySequence(m_window.get(), QKeySequence(Qt::Key_F1));
        QTRY_COMPARE_WITH_TIMEOUT(m_launcher->invocations().size(), 2, kLoadTimeout);
        QVERIFY(!m_launcher->anyEnded());  // both were started while the first was still running
        // F7 resizes the window, and the height is compared at once without polling: the window
        // still handles keys while both started programs are running.
        QTest::keySequence(m_window.get(), QKeySequence(Qt::Key_F7));
        QCOMPARE(m_window->outerHeight(), 516);
    }

    void back_loadsTheStartPageAgainEvenWhenShown()
    {
        // The pane already shows this page after init(), so an entry that skipped a navigation to
        // the current address would cause no request and time out here.
        entry(*m_window, QStringLiteral("返回"))->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(m_server.targets(), QList<QByteArray>{"/soft/1st.htm"}, kLoadTimeout);
        QTest::keySequence(m_window.get(), QKeySequence(Qt::CTRL | Qt::Key_B));
        QTRY_COMPARE_WITH_TIMEOUT(m_server.targets(), (QList<QByteArray>{"/soft/1st.htm", "/soft/1st.htm"}),
                                  kLoadTimeout);
        // The start page belongs in the pane, so no outside browser may have been started for it.
        QCOMPARE(m_launcher->invocations(), QList<QStringList>{});
    }

    void reloads_reloadWhatEachPaneShowsNow()
    {
        // The playback pane follows a link of its own: the reload must fetch that page, not its start page.
        pane("超文本浏览框2")->page()->runJavaScript(QStringLiteral("location.href = '/soft/513.htm?followed'"));
        // The script only begins the navigation. path() leaves out the query, which is why
        // "?followed" appears in the server's targets below but not here.
        QTRY_COMPARE_WITH_TIMEOUT(pane("超文本浏览框2")->url().path(), QStringLiteral("/soft/513.htm"), kLoadTimeout);
        // Following the link was a request of its own, for the very target that the reload is
        // about to ask for.
        m_server.clear();

        QTest::keySequence(m_window.get(), QKeySequence(Qt::Key_F6));
        // The query marks the page as the one reached by the link: a reload that went back to the
        // start address would show up as /soft/1st.htm.
        QTRY_COMPARE_WITH_TIMEOUT(m_server.targets(), QList<QByteArray>{"/soft/513.htm?followed"}, kLoadTimeout);
        entry(*m_window, QStringLiteral("播放窗口"))->trigger();
        // The menu entry does the same as F6, so the same target now stands in the list twice.
        QTRY_COMPARE_WITH_TIMEOUT(
            m_server.targets(), (QList<QByteArray>{"/soft/513.htm?followed", "/soft/513.htm?followed"}), kLoadTimeout);

        // The banner too: its reload fetches the page it reached, while the playback pane stays.
        pane("超文本浏览框1")->page()->runJavaScript(QStringLiteral("location.href = '/soft/ad/next.htm?followed'"));
        QTRY_COMPARE_WITH_TIMEOUT(pane("超文本浏览框1")->url().path(), QStringLiteral("/soft/ad/next.htm"),
                                  kLoadTimeout);
        m_server.clear();
        // F5 and 推荐窗口 act on the banner pane, as F6 and 播放窗口 do on the playback pane. A request
        // from the wrong pane would add a /soft/513.htm target.
        QTest::keySequence(m_window.get(), QKeySequence(Qt::Key_F5));
        QTRY_COMPARE_WITH_TIMEOUT(m_server.targets(), QList<QByteArray>{"/soft/ad/next.htm?followed"}, kLoadTimeout);
        entry(*m_window, QStringLiteral("推荐窗口"))->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(m_server.targets(),
                                  (QList<QByteArray>{"/soft/ad/next.htm?followed", "/soft/ad/next.htm?followed"}),
                                  kLoadTimeout);
        QCOMPARE(pane("超文本浏览框2")->url().path(), QStringLiteral("/soft/513.htm"));
    }

    void menusAndSubmenuHeads_runNoAction()
    {
        const QList<BuiltEntry> built = builtEntries(m_window->menuBar());
        for (const BuiltEntry& e : built) {
            // Covers the titles on the bar and the four submenu heads; triggering one by code
            // sends its signal without opening the menu.
            if (e.action->menu())
                e.action->trigger();
        }
        QTest::qWait(1500);  // long enough for a started process to have written its record
        QCOMPARE(m_launcher->invocations(), QList<QStringList>{});
        // No pane was touched: the next page asked for is the first request to arrive.
        entry(*m_window, QStringLiteral("返回"))->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(m_server.targets(), QList<QByteArray>{"/soft/1st.htm"}, kLoadTimeout);
        // Entries can also act on the window itself, so its stacking and its width are checked for
        // being as they were.
        QVERIFY(!m_window->alwaysOnTop());
        QCOMPARE(m_window->outerWidth(), 739);
    }

    void shortcuts_stayActiveWhileCompactModeHidesTheMenus()
    {
        tivora::ui::enterCompactMode(*m_window);
        QVERIFY(!m_window->menuBar()->isVisible());
        // Qt ignores the shortcut of an action that is reachable only through a hidden menu bar.
        // This fails if the window stops offering its actions by some other way that stays
        // visible.
        QTest::keySequence(m_window.get(), QKeySequence(Qt::Key_F2));
        QTRY_COMPARE_WITH_TIMEOUT(m_launcher->invocations(), QList<QStringList>{{m_server.baseUrl()}}, kLoadTimeout);
        // F2 started an outside program; this one checks a shortcut that acts on a pane, which
        // must work without the menus too.
        QTest::keySequence(m_window.get(), QKeySequence(Qt::CTRL | Qt::Key_B));
        QTRY_COMPARE_WITH_TIMEOUT(m_server.targets(), QList<QByteArray>{"/soft/1st.htm"}, kLoadTimeout);
    }
};

TIVORA_TEST_MAIN(MenuTest)
#include "tst_menu.moc"
