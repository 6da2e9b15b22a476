// SPDX-License-Identifier: MIT
// Everything the main window does, done from the keyboard alone on the real window: Tab reaches
// every control and comes back around, Space presses the focused button (push buttons and the
// owner-drawn ones alike), and Alt opens the menu bar for the entries that have no shortcut.
#include "support/local_http_server.h"
#include "support/main_window_fixture.h"
#include "support/recording_launcher.h"
#include "support/test_main.h"
#include "support/test_settings.h"
#include "toolkit/properties.h"
#include "ui/main_window.h"

#include <QMenuBar>
#include <QWebEngineView>

#include <algorithm>
#include <memory>
#include <utility>

using tivora::test::MainWindowFixture;
using tivora::ui::MainWindow;

namespace {

constexpr int kLoadTimeout = 20000;

// The control of the layout that holds the keyboard focus (a web pane's focus lies on an inner
// widget of the pane): the nearest widget with a layout name.
QString focusedControl()
{
    for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget()) {
        if (!w->objectName().isEmpty())
            return w->objectName();
    }
    return {};
}

// Keys go where the user's would: to an open menu, else to the focused widget. Shift+Tab arrives
// as Backtab with Shift held, as the keyboard sends it.
void press(MainWindow& window, int key)
{
    QWidget* target = QApplication::activePopupWidget();
    if (!target)
        target = QApplication::focusWidget();
    const Qt::KeyboardModifiers modifiers = key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier;
    QTest::keyClick(target ? target : &window, Qt::Key(key), modifiers);
}

}  // namespace

class KeyboardAccessTest final : public QObject, private MainWindowFixture {
    Q_OBJECT

private:
    // Presses `key` once and waits until the focus has moved to another control: a web pane
    // passes it on only after its page has handled the key.
    bool moveFocus(Qt::Key key)
    {
        const QString before = focusedControl();
        press(*m_window, key);
        return QTest::qWaitFor([&] { return focusedControl() != before; }, 5000);
    }

    // The controls Tab (or Backtab) visits from the focused one until it is back there.
    QStringList cycle(Qt::Key key)
    {
        const QString start = focusedControl();
        QStringList visited{start};
        for (int step = 0; step < 30; ++step) {
            if (!moveFocus(key))
                return visited + QStringList{QStringLiteral("<stuck>")};
            if (focusedControl() == start)
                return visited;
            visited.append(focusedControl());
        }
        return visited + QStringList{QStringLiteral("<no way back>")};
    }

    bool tabTo(const QString& control)
    {
        for (int step = 0; step < 30 && focusedControl() != control; ++step) {
            if (!moveFocus(Qt::Key_Tab))
                return false;
        }
        return focusedControl() == control;
    }

    QVariant readBack(const QString& what)
    {
        if (what == u"chatWindowOpen") {
            const auto open =
                m_window->findChildren<QWidget*>(QStringLiteral("ChatWindow"), Qt::FindDirectChildrenOnly);
            return std::any_of(open.cbegin(), open.cend(), [](QWidget* w) { return w->isVisible(); });
        }
        if (what == u"outerWidth")
            return m_window->outerWidth();
        if (what == u"pinned")
            return m_window->alwaysOnTop();
        return {};
    }

private Q_SLOTS:
    void init()
    {
        QVERIFY(openMainWindow());
        QTRY_VERIFY(!focusedControl().isEmpty());
        // The web panes are shown once the window has painted (the engine starts after it appears).
        // A pane holds the focus once its page is there (its title is the request's path here):
        // before, the engine passes the focus straight on.
        for (const auto& [pane, page] :
             {std::pair{"超文本浏览框1", "/soft/ad/ad.htm"}, {"超文本浏览框2", "/soft/1st.htm"}}) {
            auto* view = static_cast<QWebEngineView*>(m_window->control(pane));
            QTRY_VERIFY(view->isVisible());
            QTRY_COMPARE_WITH_TIMEOUT(view->title(), QString::fromLatin1(page), kLoadTimeout);
        }
    }

    void cleanup() { closeMainWindow(); }

    void focus_startsInTheTreeAndTabCrossesTheBottomBarLeftToRight()
    {
        QCOMPARE(focusedControl(), QStringLiteral("树型框1"));
        QCOMPARE(cycle(Qt::Key_Tab).mid(0, 6),
                 (QStringList{QStringLiteral("树型框1"), QStringLiteral("编辑框1"), QStringLiteral("按钮2"),
                              QStringLiteral("按钮3"), QStringLiteral("超级按钮1"), QStringLiteral("按钮1")}));
    }

    // The panes' inner widgets, which take their focus, come with their pages, after the window
    // was built; the playback pane still comes before the banner.
    void tab_crossesTheControlsInLayoutOrder_onceThePanesHaveStarted_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<QStringList>("order");
        const QStringList forward{QStringLiteral("树型框1"),       QStringLiteral("编辑框1"),
                                  QStringLiteral("按钮2"),         QStringLiteral("按钮3"),
                                  QStringLiteral("超级按钮1"),     QStringLiteral("按钮1"),
                                  QStringLiteral("超文本浏览框2"), QStringLiteral("超文本浏览框1")};
        QStringList backward = forward.mid(1);
        std::reverse(backward.begin(), backward.end());
        QTest::newRow("Tab") << int(Qt::Key_Tab) << forward;
        QTest::newRow("Shift+Tab") << int(Qt::Key_Backtab) << QStringList{forward.front()} + backward;
    }

    void tab_crossesTheControlsInLayoutOrder_onceThePanesHaveStarted()
    {
        QFETCH(int, key);
        QFETCH(QStringList, order);
        for (const char* pane : {"超文本浏览框1", "超文本浏览框2"})
            QVERIFY(m_window->control(pane)->focusProxy());
        QCOMPARE(focusedControl(), QStringLiteral("树型框1"));
        QCOMPARE(cycle(Qt::Key(key)), order);
    }

    void tab_visitsEveryControlAndComesBackAround_data()
    {
        QTest::addColumn<int>("modeKey");
        QTest::addColumn<int>("key");
        QTest::addColumn<QStringList>("reached");

        const QStringList full{QStringLiteral("超文本浏览框1"), QStringLiteral("超文本浏览框2"),
                               QStringLiteral("树型框1"),       QStringLiteral("编辑框1"),
                               QStringLiteral("按钮2"),         QStringLiteral("按钮3"),
                               QStringLiteral("按钮1"),         QStringLiteral("超级按钮1")};
        QTest::newRow("full layout, Tab") << 0 << int(Qt::Key_Tab) << full;
        QTest::newRow("full layout, Shift+Tab") << 0 << int(Qt::Key_Backtab) << full;
        QTest::newRow("compact layout, Tab")
            << int(Qt::Key_F7) << int(Qt::Key_Tab)
            << QStringList{QStringLiteral("超文本浏览框2"), QStringLiteral("超级按钮2"), QStringLiteral("超级按钮3")};
    }

    void tab_visitsEveryControlAndComesBackAround()
    {
        QFETCH(int, modeKey);
        QFETCH(int, key);
        QFETCH(QStringList, reached);
        if (modeKey)
            press(*m_window, modeKey);

        const QStringList visited = cycle(Qt::Key(key));
        for (const QString& control : reached)
            QVERIFY2(visited.contains(control), qPrintable(control + QStringLiteral(" not in ") + visited.join(u' ')));
        QCOMPARE(visited.filter(QStringLiteral("<")), QStringList{});
        QStringList once = visited;
        QCOMPARE(once.removeDuplicates(), 0);  // each control once per round
    }

    void space_onTheFocusedButton_doesWhatAClickDoes_data()
    {
        QTest::addColumn<int>("modeKey");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QVariant>("expected");

        QTest::newRow("chat room button")
            << 0 << QStringLiteral("按钮1") << QStringLiteral("chatWindowOpen") << QVariant(true);
        QTest::newRow("owner-drawn width toggle")
            << 0 << QStringLiteral("超级按钮1") << QStringLiteral("outerWidth") << QVariant(508);
        QTest::newRow("owner-drawn full-mode button in compact mode")
            << int(Qt::Key_F7) << QStringLiteral("超级按钮2") << QStringLiteral("outerWidth") << QVariant(739);
        QTest::newRow("owner-drawn pin button in compact mode")
            << int(Qt::Key_F7) << QStringLiteral("超级按钮3") << QStringLiteral("pinned") << QVariant(true);
    }

    void space_onTheFocusedButton_doesWhatAClickDoes()
    {
        QFETCH(int, modeKey);
        QFETCH(QString, button);
        QFETCH(QString, outcome);
        QFETCH(QVariant, expected);
        if (modeKey)
            press(*m_window, modeKey);
        const QVariant before = readBack(outcome);
        QVERIFY(before != expected);

        QVERIFY2(tabTo(button), qPrintable(focusedControl()));
        press(*m_window, Qt::Key_Space);
        QTRY_COMPARE(readBack(outcome), expected);
    }

    void aCodeTypedIntoTheNumberBox_isPlayedFromTheKeyboard()
    {
        QVERIFY(tabTo(QStringLiteral("编辑框1")));
        // Reached by Tab, the prompt is selected, so typing replaces it.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("513"));
        QCOMPARE(tivora::toolkit::content(m_window->control("编辑框1")), QStringLiteral("513"));
        QVERIFY(tabTo(QStringLiteral("按钮2")));
        press(*m_window, Qt::Key_Space);
        QTRY_VERIFY_WITH_TIMEOUT(m_server.targets().contains("/soft/513.htm"), kLoadTimeout);
    }

    void menuEntriesWithoutAShortcut_areReachedFromAlt_data()
    {
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<QString>("url");

        QTest::newRow("娱乐 > 电台广播") << QList<int>{Qt::Key_Right, Qt::Key_Right, Qt::Key_Down, Qt::Key_Down,
                                                       Qt::Key_Return}
                                         << m_server.baseUrl() + QStringLiteral("/atc/radio.htm");
        QTest::newRow("体育 > 直播 > F1赛车")
            << QList<int>{Qt::Key_Right, Qt::Key_Down, Qt::Key_Right, Qt::Key_Down, Qt::Key_Return}
            << QStringLiteral("http://127.0.0.3:8733/kestrum/blog/category/f1直播");
    }

    void menuEntriesWithoutAShortcut_areReachedFromAlt()
    {
        QFETCH(QList<int>, keys);
        QFETCH(QString, url);

        press(*m_window, Qt::Key_Alt);
        QTRY_VERIFY(m_window->menuBar()->activeAction());
        for (int key : keys)
            press(*m_window, key);
        QTRY_COMPARE_WITH_TIMEOUT(m_launcher->urls(), QStringList{url}, kLoadTimeout);
    }
};

TIVORA_TEST_MAIN(KeyboardAccessTest)
#include "tst_keyboard_access.moc"
