// SPDX-License-Identifier: MIT
// The main window as its layout gives it: window settings, every control's kind, parent, start
// state and stacking, the number box's filtering and the owner-drawn buttons' colours.
#include "support/local_http_server.h"
#include "support/test_main.h"
#include "support/test_settings.h"
#include "toolkit/controls.h"
#include "toolkit/properties.h"
#include "ui/display_operations.h"
#include "ui/main_window.h"
#include "web/system_events.h"
#include "web/web_context.h"
#include "web/web_pane.h"

#include <QClipboard>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTreeWidget>
#include <QWebEngineProfile>

#include <memory>

using tivora::ui::MainWindow;

namespace {

// The widget is rendered afresh into an image, so the colour read does not depend on what covers
// it on screen. The point counts image pixels from the widget's top left corner, which match its
// own coordinates at a device pixel ratio of 1.
QRgb pixelAt(QWidget* widget, QPoint point) { return widget->grab().toImage().pixel(point); }

// The match is exact and one pixel is enough. Smoothed text edges blend foreground and background,
// so a text colour is found only if some pixel carries it unblended.
bool containsColour(QWidget* widget, QColor colour)
{
    const QImage image = widget->grab().toImage();
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y) == colour)
                return true;
        }
    }
    return false;
}

// The control of the layout that a point of the client area shows: the one a click there reaches.
QString controlAt(MainWindow& window, QPoint point)
{
    // These are the object names at which the climb below stops. A control renamed in the layout
    // has to be renamed here too, or a point on it would report an ancestor or an empty string.
    const QStringList layoutNames{
        QStringLiteral("按钮3"),         QStringLiteral("超级按钮3"),    QStringLiteral("超级按钮2"),
        QStringLiteral("超级按钮1"),     QStringLiteral("按钮1"),        QStringLiteral("按钮2"),
        QStringLiteral("编辑框1"),       QStringLiteral("树型框1"),      QStringLiteral("分组框1"),
        QStringLiteral("超文本浏览框2"), QStringLiteral("超文本浏览框1")};
    // childAt() gives the deepest visible child, which may be an inner widget such as a tree's
    // viewport. Climbing the parents turns that into the layout's control. The width toggle is
    // found before the group box that holds it, because the climb starts from the inside.
    for (QWidget* w = window.clientArea()->childAt(point); w && w != window.clientArea(); w = w->parentWidget()) {
        if (layoutNames.contains(w->objectName()))
            return w->objectName();
    }
    // An empty name means that the point hits bare client area or lies outside it.
    return {};
}

// What a web context holds when a widget is first painted: its engine profiles (the first one
// starts the engine) and its watchers of the system.
class EngineAtFirstPaint final : public QObject {
public:
    // The context is held by reference and searched during the paint, so it must outlive this
    // probe.
    explicit EngineAtFirstPaint(tivora::web::WebContext& web) : m_web(web) {}

    bool painted = false;
    // The counts start at -1 so that a paint that was not seen cannot pass for one that found 0
    // objects.
    qsizetype profiles = -1;
    qsizetype watchers = -1;
    bool windowSaidPainted = false;  // set by the window's firstPainted()
    bool saidBeforePaint = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // An event filter runs before the watched widget handles the event, so the counts describe
        // the moment just before the first paint. Later paints leave them alone, as the engine may
        // have started by then.
        if (event->type() == QEvent::Paint && !painted) {
            painted = true;
            // The search goes through the context's object tree, so it counts profiles that are
            // owned, directly or deeper down, by the context.
            profiles = m_web.findChildren<QWebEngineProfile*>().size();
            watchers = m_web.findChildren<tivora::web::SystemEvents*>().size();
            saidBeforePaint = windowSaidPainted;
        }
        // The base class returns false, which lets the paint go on to the widget.
        return QObject::eventFilter(watched, event);
    }

private:
    tivora::web::WebContext& m_web;
};

}  // namespace

// Qt Test runs each private slot as a test, apart from init(), cleanup() and the slots ending in
// _data, which fill the table for the test of the same name. init() and cleanup() run around every
// table row, so each row gets a new window.
class MainWindowLayoutTest final : public QObject {
    Q_OBJECT

private:
    // The server is declared before the window, so it is destroyed after it and outlasts the
    // window whose settings were made from it. It is shared by all the windows that init() builds.
    LocalHttpServer m_server;
    std::unique_ptr<MainWindow> m_window;

private Q_SLOTS:
    void init()
    {
        // A failed check in here makes Qt Test skip the test function itself, so the tests can
        // count on a window that is on screen.
        m_window = std::make_unique<MainWindow>(testSettings(m_server), testWeb());
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        // The web panes are shown once the window has painted (the engine starts after it appears).
        QTRY_VERIFY(m_window->control("超文本浏览框2")->isVisible());
    }

    // The window goes before the next init(), so no text, focus or compact mode is carried from
    // one test to the next.
    void cleanup() { m_window.reset(); }

    void window_hasItsSettings()
    {
        MainWindow& w = *m_window;
        QCOMPARE(w.windowTitle(), QStringLiteral("Tivora网络电视3.0.4"));
        QCOMPARE(w.outerWidth(), 739);
        QCOMPARE(w.outerHeight(), 625);
        // frameGeometry() includes the window frame, so 739 by 625 is the size with title bar and
        // borders, not that of the client area.
        QCOMPARE(w.frameGeometry().size(), QSize(739, 625));
        // Equal minimum and maximum sizes are what keep the window from being resized.
        QCOMPARE(w.minimumSize(), w.maximumSize());
        QVERIFY(w.windowFlags().testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(w.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(!w.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
        QVERIFY(!w.alwaysOnTop());
        QCOMPARE(w.background(), tivora::toolkit::Background::Default);
        QVERIFY(w.menuBar()->isVisible());
    }

    // Where each control stands is shown by what a click at a point reaches (below) and by the
    // end-to-end tests on screen; here, what each control is and hangs from.
    void controls_haveTheirKindParentAndStartState_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("className");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("parentName");
        const QString client = QStringLiteral("clientArea");
        // Control names are Chinese and need the UTF-8 conversion, while class names are plain
        // ASCII. The row is labelled with the control's name, so a failure says which control it
        // concerns.
        auto row = [&](const char* name, const char* className, bool shown, QString parent) {
            QTest::newRow(name) << QString::fromUtf8(name) << QString::fromLatin1(className) << shown << parent;
        };
        row("按钮3", "QPushButton", true, client);
        row("超级按钮3", "tivora::toolkit::OwnerDrawnButton", false, client);
        row("超级按钮2", "tivora::toolkit::OwnerDrawnButton", false, client);
        // This is the one row whose parent is not the client area: the toggle sits in the group
        // box, so it moves and hides along with it.
        row("超级按钮1", "tivora::toolkit::OwnerDrawnButton", true, QStringLiteral("分组框1"));
        row("按钮1", "QPushButton", true, client);
        row("按钮2", "QPushButton", true, client);
        row("编辑框1", "tivora::toolkit::NumberBox", true, client);
        row("树型框1", "tivora::toolkit::TreeControl", true, client);
        row("分组框1", "QGroupBox", true, client);
        row("超文本浏览框2", "tivora::web::PaneView", true, client);
        row("超文本浏览框1", "tivora::web::PaneView", true, client);
    }

    void controls_haveTheirKindParentAndStartState()
    {
        QFETCH(QString, name);
        QFETCH(QString, className);
        QFETCH(bool, shown);
        QFETCH(QString, parentName);
        QWidget* control = m_window->control(name.toStdString());
        // QVERIFY leaves the test on failure, so a control that was not found is not dereferenced
        // below.
        QVERIFY(control);
        // The meta-object names the most derived class that declares Q_OBJECT, with its namespace.
        // A control replaced by a subclass of its own kind would therefore fail here.
        QCOMPARE(QString::fromLatin1(control->metaObject()->className()), className);
        // isVisible() is true only while all the ancestors are visible as well, so this check
        // depends on init() having shown the window.
        QCOMPARE(control->isVisible(), shown);
        QCOMPARE(control->parentWidget()->objectName(), parentName);
        QVERIFY(control->isEnabled());
    }

    void controls_startWithTheirTexts()
    {
        MainWindow& w = *m_window;
        using tivora::toolkit::caption;
        QCOMPARE(caption(w.control("按钮1")), QStringLiteral("聊天室"));
        QCOMPARE(caption(w.control("按钮2")), QStringLiteral("播放"));
        QCOMPARE(caption(w.control("按钮3")), QStringLiteral("编号查询"));
        QCOMPARE(caption(w.control("超级按钮1")), QStringLiteral("<<"));
        QCOMPARE(caption(w.control("超级按钮2")), QStringLiteral("完整模式"));
        QCOMPARE(caption(w.control("超级按钮3")), QStringLiteral("总在最前"));
        QCOMPARE(tivora::toolkit::content(w.control("编辑框1")), QStringLiteral("请输入频道编号"));
        QVERIFY(static_cast<QGroupBox*>(w.control("分组框1"))->title().isEmpty());
        // In a dialog, Enter presses a default or auto-default button. Both properties are off, in
        // line with the number box test, which expects Enter to click nothing.
        for (const char* name : {"按钮1", "按钮2", "按钮3"}) {
            auto* button = static_cast<QPushButton*>(w.control(name));
            QVERIFY(!button->isDefault());
            QVERIFY(!button->autoDefault());
        }
    }

    void panes_loadTheirStartPages()
    {
        // A request reaching the server comes before the pane takes on the new address, so the
        // requests and the addresses are each polled for. The long limit leaves time for the
        // engine to start.
        QTRY_VERIFY_WITH_TIMEOUT(m_server.targets().contains("/soft/ad/ad.htm"), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(m_server.targets().contains("/soft/1st.htm"), 20000);
        auto* banner = &m_window->controls().bannerPane;
        auto* playback = &m_window->controls().playbackPane;
        QTRY_COMPARE_WITH_TIMEOUT(playback->url().path(), QStringLiteral("/soft/1st.htm"), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(banner->url().path(), QStringLiteral("/soft/ad/ad.htm"), 20000);
    }

    // The web engine starts after the window has appeared: a window that is built but not yet on
    // screen has started no page, and what a handler does to a pane before then is not undone.
    void panes_startOnceTheWindowIsOnScreen_data()
    {
        QTest::addColumn<QString>("beforeShown");
        QTest::addColumn<QString>("playbackPage");
        QTest::newRow("nothing") << QString() << QStringLiteral("/soft/1st.htm");
        // The page asked for before the window is shown has to replace the start page. The other
        // rows all end on 1st.htm, including a reload made before there is anything to reload.
        QTest::newRow("navigated") << QStringLiteral("navigate") << QStringLiteral("/soft/513.htm");
        QTest::newRow("reloaded") << QStringLiteral("reload") << QStringLiteral("/soft/1st.htm");
        // Compact, the black client area covers the whole window and is all that is painted.
        QTest::newRow("compact") << QStringLiteral("compact") << QStringLiteral("/soft/1st.htm");
    }

    void panes_startOnceTheWindowIsOnScreen()
    {
        QFETCH(QString, beforeShown);
        QFETCH(QString, playbackPage);
        // A server of its own keeps the requests of the window built by init() out of this one's
        // record. Without it, the checks that a page was not requested would fail because of the
        // other window.
        LocalHttpServer server;
        MainWindow window(testSettings(server), testWeb());
        tivora::web::WebPane& banner = window.controls().bannerPane;
        tivora::web::WebPane& playback = window.controls().playbackPane;
        if (beforeShown == u"navigate")
            tivora::web::navigatePane(playback, server.baseUrl() + QStringLiteral("/soft/513.htm"));
        else if (beforeShown == u"reload")
            tivora::web::reloadPane(playback);
        else if (beforeShown == u"compact")
            tivora::ui::enterCompactMode(window);
        QTest::qWait(300);  // a constructed window left to the event loop still loads nothing itself
        QCOMPARE(server.targets().contains("/soft/ad/ad.htm"), false);

        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Both panes have to be visible in every row, the compact one included, although the
        // playback pane covers the banner there.
        QTRY_VERIFY(banner.widget().isVisible() && playback.widget().isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(banner.url().path(), QStringLiteral("/soft/ad/ad.htm"), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(playback.url().path(), playbackPage, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(server.targets().contains(playbackPage.toUtf8()), 20000);
        // For the navigated row the start page must not have been requested even briefly. The
        // check comes after the wanted page has loaded, since before that an absent request would
        // prove little.
        if (playbackPage != u"/soft/1st.htm")
            QVERIFY(!server.targets().contains("/soft/1st.htm"));
    }

    // The window is painted before anything of the engine exists: its profile and the system's
    // watchers come with the panes' first pages. The window says once that it has painted, after
    // that paint: the program reaches for the session bus (the desktop's media controls) then.
    void engine_startsAfterTheFirstPaint()
    {
        LocalHttpServer server;
        // The context shared through testWeb() may already hold a profile started by init()'s
        // window. A new one starts empty, so the counts of 0 and later 1 belong to this window
        // alone.
        tivora::web::WebContext web;
        MainWindow window(testSettings(server), web);
        EngineAtFirstPaint probe(web);
        // The filter and the connections are set up before show(), or the first paint could pass
        // unnoticed.
        window.clientArea()->installEventFilter(&probe);
        QSignalSpy firstPainted(&window, &MainWindow::firstPainted);
        // The probe is the connection's context object, so the connection ends with it. It is
        // declared after the window and thus destroyed first, and no call can reach a dead probe.
        connect(&window, &MainWindow::firstPainted, &probe, [&probe] { probe.windowSaidPainted = true; });
        window.show();
        QTRY_VERIFY(probe.painted);
        // The counts were taken inside the paint event, so an engine that starts while the line
        // above is still waiting does not alter them.
        QCOMPARE(probe.profiles, 0);
        QCOMPARE(probe.watchers, 0);
        QVERIFY(!probe.saidBeforePaint);
        QTRY_COMPARE(firstPainted.size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(window.controls().playbackPane.url().path(), QStringLiteral("/soft/1st.htm"), 20000);
        QCOMPARE(web.findChildren<QWebEngineProfile*>().size(), 1);
        QCOMPARE(web.findChildren<tivora::web::SystemEvents*>().size(), 1);
        // repaint() paints at once instead of queueing, so a second signal would show up in the
        // count on the next line if the paint itself sent it.
        window.clientArea()->repaint();
        QCOMPARE(firstPainted.size(), 1);
    }

    void chatButton_hasItsOwnFont()
    {
        const QFont font = m_window->control("按钮1")->font();
        QCOMPARE(font.family(), QStringLiteral("宋体"));
        // The size is set in pixels. For a font set in points, pixelSize() would return -1.
        QCOMPARE(font.pixelSize(), 12);
        QCOMPARE(font.weight(), QFont::Normal);
        QVERIFY(!font.italic() && !font.underline() && !font.strikeOut());
        QCOMPARE(m_window->control("按钮2")->font(), QApplication::font());
        QCOMPARE(m_window->control("按钮3")->font(), QApplication::font());
    }

    void overlappingControls_coverInLayoutOrder_data()
    {
        QTest::addColumn<bool>("compact");
        QTest::addColumn<QPoint>("point");
        QTest::addColumn<QString>("expected");
        // Points are in client area coordinates. Where controls overlap, the expected name is that
        // of the topmost one, so a change in stacking order fails here even if no control has
        // moved.
        const auto row = [](const char* name, bool compact, QPoint point, const char* expected) {
            QTest::newRow(name) << compact << point << QString::fromUtf8(expected);
        };
        row("tree over the playback pane", false, {510, 300}, "树型框1");
        row("tree over the banner", false, {600, 40}, "树型框1");
        row("playback pane over the banner", false, {100, 70}, "超文本浏览框2");
        row("banner where nothing covers it", false, {100, 30}, "超文本浏览框1");
        row("bottom bar over the playback pane", false, {300, 530}, "分组框1");
        // The point lies one strip above the bar's open part: at (600, 519) the tree wins, while
        // at (300, 530), away from the tree, the bar itself is hit.
        row("tree over the bottom bar's top", false, {600, 519}, "树型框1");
        row("number box over the bottom bar", false, {20, 540}, "编辑框1");
        row("width toggle inside the bottom bar", false, {480, 540}, "超级按钮1");
        row("chat button", false, {700, 545}, "按钮1");
        // The same point is tested again in compact mode below. At (380, 470) the hidden pin
        // button lets the playback pane through, and once compact mode shows it, the button is hit
        // instead.
        row("hidden compact buttons let the pane show", false, {380, 470}, "超文本浏览框2");
        row("compact: the playback pane covers the banner", true, {100, 30}, "超文本浏览框2");
        row("compact: pin button below the pane", true, {380, 470}, "超级按钮3");
        row("compact: restore button below the pane", true, {460, 470}, "超级按钮2");
    }

    void overlappingControls_coverInLayoutOrder()
    {
        QFETCH(bool, compact);
        QFETCH(QPoint, point);
        QFETCH(QString, expected);
        // The mode has to change before the lookup, because childAt() passes over hidden widgets
        // and compact mode changes which ones are shown and where.
        if (compact)
            tivora::ui::enterCompactMode(*m_window);
        QCOMPARE(controlAt(*m_window, point), expected);
    }

    void tree_holdsTheWholeCatalogueUnsorted()
    {
        auto* tree = static_cast<QTreeWidget*>(m_window->control("树型框1"));
        QCOMPARE(tree->topLevelItemCount(), 10);
        // Sorting must stay off for the fixed positions below to hold, as they follow the order in
        // which the items were added.
        QVERIFY(!tree->isSortingEnabled());
        int count = 0;
        // The iterator visits items at every depth, so 939 includes the 10 top-level items and the
        // groups inside them, not just the channels.
        for (QTreeWidgetItemIterator it(tree); *it; ++it)
            ++count;
        QCOMPARE(count, 939);
        QCOMPARE(tree->topLevelItem(0)->text(0), QStringLiteral("热门频道(23)"));
        QCOMPARE(tree->topLevelItem(0)->child(0)->text(0), QStringLiteral("513.凤凰卫视中文台(UUS)"));
        QCOMPARE(tree->topLevelItem(4)->child(0)->child(0)->text(0), QStringLiteral("188.安徽卫视"));
        QCOMPARE(tree->topLevelItem(9)->child(1)->text(0), QStringLiteral("资助Tivora网络电视！"));
    }

    void numberBox_takesTypedDigitsOnly()
    {
        QWidget* box = m_window->control("编辑框1");
        // The box starts with a prompt in it, so it is emptied first to leave nothing but what
        // gets typed.
        tivora::toolkit::setContent(box, QString());
        box->setFocus();
        QTest::keyClicks(box, QStringLiteral("a1b2;3 x-4"));
        // keyClicks() works on Latin-1 characters, so the full-width comma is sent as an event
        // carrying its own text. Of the whole input, 1, 2, 3 and 4 pass, then the 5, which gives
        // 12345.
        QTest::sendKeyEvent(QTest::Click, box, Qt::Key_unknown, QStringLiteral("，"), Qt::NoModifier);
        QTest::keyClicks(box, QStringLiteral("5"));
        QCOMPARE(tivora::toolkit::content(box), QStringLiteral("12345"));
    }

    // Keyboards type many characters with Ctrl+Alt or AltGr held, and some keys send text that is
    // not a printable letter (a surrogate pair, a format character): none of it may get in.
    void numberBox_takesDigitsOnlyWhateverTheModifiers_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // The flags are combined into an int because the table's columns are int. The test turns
        // them back into Qt's types when it sends the key.
        const int ctrlAlt = Qt::ControlModifier | Qt::AltModifier;
        QTest::newRow("Ctrl+Alt+Q types @") << int(Qt::Key_Q) << ctrlAlt << QStringLiteral("@") << QStringLiteral("12");
        QTest::newRow("Ctrl+Alt+E types the euro sign")
            << int(Qt::Key_E) << ctrlAlt << QStringLiteral("€") << QStringLiteral("12");
        QTest::newRow("Ctrl+Alt+Shift+A types A")
            << int(Qt::Key_A) << int(ctrlAlt | Qt::ShiftModifier) << QStringLiteral("A") << QStringLiteral("12");
        QTest::newRow("AltGr as group switch types ß")
            << int(Qt::Key_S) << int(Qt::GroupSwitchModifier) << QStringLiteral("ß") << QStringLiteral("12");
        QTest::newRow("Meta+X types x") << int(Qt::Key_X) << int(Qt::MetaModifier) << QStringLiteral("x")
                                        << QStringLiteral("12");
        QTest::newRow("a character outside the BMP")
            << int(Qt::Key_unknown) << int(Qt::NoModifier) << QStringLiteral("😀") << QStringLiteral("12");
        QTest::newRow("a zero-width joiner")
            << int(Qt::Key_unknown) << int(Qt::NoModifier) << QStringLiteral("\u200D") << QStringLiteral("12");
        QTest::newRow("a private-use character")
            << int(Qt::Key_unknown) << int(Qt::NoModifier) << QStringLiteral("\uE000") << QStringLiteral("12");
        // The filter goes by the character and not by the modifiers: with the same Ctrl+Alt that
        // accompanies the refused @, a 5 is taken and 12 becomes 125.
        QTest::newRow("Ctrl+Alt+5 types a digit")
            << int(Qt::Key_5) << ctrlAlt << QStringLiteral("5") << QStringLiteral("125");
        // Backspace carries a control character as its text, which is no digit either, yet it has
        // to keep working as an editing key: 12 becomes 1.
        QTest::newRow("Backspace still edits")
            << int(Qt::Key_Backspace) << int(Qt::NoModifier) << QStringLiteral("\b") << QStringLiteral("1");
        QTest::newRow("Ctrl+Backspace still deletes the word")
            << int(Qt::Key_Backspace) << int(Qt::ControlModifier) << QStringLiteral("\b") << QString();
    }

    void numberBox_takesDigitsOnlyWhateverTheModifiers()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        auto* box = static_cast<QLineEdit*>(m_window->control("编辑框1"));
        tivora::toolkit::setContent(box, QStringLiteral("12"));
        box->setFocus();
        // The cursor goes to the end with nothing selected. A selection would be replaced by the
        // typed digit, and 125 would come out as 5.
        box->end(false);
        QTest::sendKeyEvent(QTest::Click, box, Qt::Key(key), text, Qt::KeyboardModifiers(modifiers));
        QCOMPARE(tivora::toolkit::content(box), expected);
    }

    void numberBox_keepsTextSetByTheProgramAndAppendsTypedDigits()
    {
        QWidget* box = m_window->control("编辑框1");
        box->setFocus();
        // The prompt is deliberately left in place: the filter judges what is typed, not what the
        // box already holds, so 7 is added after the prompt and z is dropped.
        static_cast<QLineEdit*>(box)->end(false);
        QTest::keyClicks(box, QStringLiteral("7z"));
        QCOMPARE(tivora::toolkit::content(box), QStringLiteral("请输入频道编号7"));
        const QPalette colours = box->palette();
        QCOMPARE(colours.color(QPalette::Text), QColor(128, 128, 128));
        QCOMPARE(colours.color(QPalette::Base), QColor(255, 255, 255));
    }

    void numberBox_refusesPastedNonDigits_data()
    {
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QString>("expected");
        QTest::newRow("digits") << QStringLiteral("456") << QStringLiteral("1456");
        // A paste is taken whole or refused whole. The digits of 4a6 are not picked out, so the
        // box keeps 1 and does not become 146.
        QTest::newRow("letters") << QStringLiteral("4a6") << QStringLiteral("1");
        QTest::newRow("shell text") << QStringLiteral("$(id)") << QStringLiteral("1");
        QTest::newRow("empty") << QString() << QStringLiteral("1");
    }

    void numberBox_refusesPastedNonDigits()
    {
        QFETCH(QString, clipboard);
        QFETCH(QString, expected);
        QWidget* box = m_window->control("编辑框1");
        tivora::toolkit::setContent(box, QStringLiteral("1"));
        // This overwrites the clipboard of the session the test runs in.
        QApplication::clipboard()->setText(clipboard);
        box->setFocus();
        QTest::keySequence(box, QKeySequence::Paste);
        QCOMPARE(tivora::toolkit::content(box), expected);
    }

    void numberBox_leftPressEmptiesItAndEnterPressesNoButton()
    {
        QWidget* box = m_window->control("编辑框1");
        // The spy watches the play button, the one that Enter would be likeliest to trigger from a
        // channel number box.
        QSignalSpy played(static_cast<QPushButton*>(m_window->control("按钮2")), &QPushButton::clicked);
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(20, 10));
        QCOMPARE(tivora::toolkit::content(box), QString());
        QVERIFY(box->hasFocus());
        QTest::keyClicks(box, QStringLiteral("513"));
        // Return is the main key and Enter the one on the keypad. They have different key codes,
        // so both are tried.
        QTest::keyClick(box, Qt::Key_Return);
        QTest::keyClick(box, Qt::Key_Enter);
        QCOMPARE(played.count(), 0);
        // The second click shows that typed digits are emptied as well, not just the prompt the
        // box started with.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(20, 10));
        QCOMPARE(tivora::toolkit::content(box), QString());
        QTest::keyClicks(box, QStringLiteral("7"));
        QTest::mouseClick(box, Qt::RightButton, {}, QPoint(20, 10));  // only the left button empties it
        QTest::mouseClick(box, Qt::MiddleButton, {}, QPoint(20, 10));
        QCOMPARE(tivora::toolkit::content(box), QStringLiteral("7"));
    }

    void numberBox_showsNoSelectionWhileItLacksTheFocus()
    {
        auto* box = static_cast<QLineEdit*>(m_window->control("编辑框1"));
        m_window->activateWindow();
        // A box in an inactive window does not have the keyboard focus, so the window must be
        // active before the first picture is taken.
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        box->setFocus();
        tivora::toolkit::setContent(box, QStringLiteral("513"));
        box->selectAll();
        const QImage selected = box->grab().toImage();

        // Another window taking the focus leaves the selection in place, but not on screen.
        QWidget other;
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        QVERIFY(box->hasSelectedText());
        const QImage selectedWhileInactive = box->grab().toImage();
        // Removing the selection while the other window is still active gives the picture to
        // compare with. The two inactive pictures then differ in nothing but the selection.
        box->deselect();
        const QImage unselectedWhileInactive = box->grab().toImage();
        QVERIFY(selected != unselectedWhileInactive);
        QCOMPARE(selectedWhileInactive, unselectedWhileInactive);
    }

    void escape_doesNotCloseTheWindow()
    {
        m_window->activateWindow();
        QTest::keyClick(m_window.get(), Qt::Key_Escape);
        // A key that a child does not use travels up to its parents, so Escape is tried on the
        // tree as well as on the window itself.
        QTest::keyClick(m_window->control("树型框1"), Qt::Key_Escape);
        // Pending events are handled first, so that a close that was merely queued would take
        // effect before the check.
        QCoreApplication::processEvents();
        QVERIFY(m_window->isVisible());
    }

    void ownerDrawnButtons_drawEachStateInItsColours_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QColor>("normalBackground");
        QTest::addColumn<QColor>("normalForeground");
        QTest::addColumn<QColor>("hotBackground");
        QTest::addColumn<QColor>("hotForeground");
        // For the width toggle the pointer changes the background and leaves the text grey. The
        // other two buttons do the reverse: the background stays black and the text turns from
        // green to red.
        QTest::newRow("width toggle") << QStringLiteral("超级按钮1") << QColor(236, 233, 216) << QColor(128, 128, 128)
                                      << QColor(255, 252, 235) << QColor(128, 128, 128);
        QTest::newRow("restore") << QStringLiteral("超级按钮2") << QColor(0, 0, 0) << QColor(0, 255, 0)
                                 << QColor(0, 0, 0) << QColor(255, 0, 0);
        QTest::newRow("pin toggle") << QStringLiteral("超级按钮3") << QColor(0, 0, 0) << QColor(0, 255, 0)
                                    << QColor(0, 0, 0) << QColor(255, 0, 0);
    }

    void ownerDrawnButtons_drawEachStateInItsColours()
    {
        QFETCH(QString, name);
        QFETCH(QColor, normalBackground);
        QFETCH(QColor, normalForeground);
        QFETCH(QColor, hotBackground);
        QFETCH(QColor, hotForeground);
        QWidget* button = m_window->control(name.toStdString());
        // The restore and pin buttons are hidden outside compact mode, and a hidden widget gets no
        // mouse events.
        button->setVisible(true);
        // The pointer may still be where an earlier row left it, so it is moved onto the tree
        // first. Otherwise the normal colours could be read from a button that is hot.
        QTest::mouseMove(m_window->control("树型框1"));
        QTRY_VERIFY(!button->underMouse());
        // One pixel in from the corner is clear of the caption, so it shows the background.
        QCOMPARE(QColor(pixelAt(button, {1, 1})), normalBackground);
        QVERIFY(containsColour(button, normalForeground));

        QTest::mouseMove(button);
        QTRY_VERIFY(button->underMouse());
        QCOMPARE(QColor(pixelAt(button, {1, 1})), hotBackground);
        QVERIFY(containsColour(button, hotForeground));

        QTest::mousePress(button, Qt::LeftButton);
        // The pointer is still over the button here, so the pressed state has to take precedence
        // over the hot one.
        QCOMPARE(QColor(pixelAt(button, {1, 1})), normalBackground);  // pressed uses the normal colours
        QVERIFY(containsColour(button, normalForeground));
        // The release completes a click and so sets off whatever is connected to it. The colours
        // are read before that.
        QTest::mouseRelease(button, Qt::LeftButton);
    }
};

TIVORA_TEST_MAIN(MainWindowLayoutTest)
#include "tst_main_window_layout.moc"
