// SPDX-License-Identifier: MIT
// Watching in the real main window: the channel operations the TV view's keys and the desktop's
// media controls use, the TV view itself with its keys, banner and pointer, and the rule that
// acting in the main window first gives the pane back.
#include "support/local_http_server.h"
#include "support/test_main.h"
#include "support/test_settings.h"
#include "support/web_view_helpers.h"
#include "toolkit/properties.h"
#include "ui/main_window.h"
#include "ui/tv_view.h"
#include "web/web_pane.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QSignalSpy>
#include <QTreeWidget>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWindow>

#include <memory>
#include <optional>

using tivora::test::evaluate;
using tivora::ui::MainWindow;
using tivora::web::WebPane;

namespace {

// Each test gets its own MainWindow, built by init() over a local HTTP server that answers for the
// listed channels with one scripted page. A test selects a tree row, calls a channel operation or
// sends keys, waits in plays() until the pane has the page and its script answers, then compares
// the window's state with the requests the server logged. Keys travel through pressInTvView() one
// at a time, or through play() and sendKey() with invented timestamps, so holding a key for a
// second takes no real second. cleanup() destroys the window and empties the request log, so
// nothing carries over to the next test.
constexpr int kTimeout = 20000;

// A channel page: a player filling it that asks for the screen when clicked, and a record of the
// keys the page was given.
const QByteArray kChannelPage =
    "<!doctype html><html><head><meta charset=\"utf-8\"><style>html,body{margin:0;height:100%;background:#000}"
    "#player{position:absolute;left:0;top:0;right:0;bottom:0;background:#234}</style></head>"
    "<body><div id=\"player\"></div><script>window.keys = []; window.clicks = 0;"
    "document.addEventListener('keydown', e => { window.keys.push(e.key); }, true);"
    "document.addEventListener('click', () => { ++window.clicks; }, true);"
    "const player = document.getElementById('player');"
    "player.addEventListener('click', () => { if (!document.fullscreenElement) player.requestFullscreen(); });"
    "</script></body></html>";

const QList<QByteArray> kChannels{"/soft/513.htm", "/soft/514.htm", "/soft/606.htm", "/soft/180.htm",
                                  "/soft/001.htm", "/soft/005.htm", "/soft/217.htm", "/soft/999.htm",
                                  "/soft/853.htm", "/soft/021.htm", "/soft/040.htm", "/soft/007.htm"};

// How a key reaches the TV view: pressed once, or held, repeating as X sends it: presses (and
// releases) marked as repeats, or, from some servers, unmarked releases and presses at one moment.
enum class Held { No, MarkedRepeats, ReleaseAndPressPairs };

// One key, or what the desktop's media controls do (Qt::Key_MediaNext: the next channel).
struct KeyStep {
    // Qt::Key_MediaNext is not sent as a key: play() turns it into a direct call of nextChannel()
    // and ignores the two fields below.
    int key;
    Held held = Held::No;
    // Length of the hold on the invented clock, not a real wait. With 0 the release still comes 40
    // ms after the press.
    int heldMs = 0;
};

}  // namespace

// Lets a list of steps travel through the QVariant-based columns of a data-driven test. The macro
// specialises a Qt template and has to stand in the global namespace, so the unnamed one is closed
// before it and opened again after.
Q_DECLARE_METATYPE(QList<KeyStep>)

namespace {

// A failed or timed-out evaluation becomes an invalid QVariant, which differs from QVariant(true)
// and reads as an empty string. Callers can therefore poll with it without handling the failure
// separately.
QVariant pageValue(QWebEngineView* view, const char* expression)
{
    return evaluate(*view, QString::fromLatin1(expression), kTimeout).value_or(QVariant());
}

}  // namespace

class WatchingTest final : public QObject {
    Q_OBJECT

private:
    // Declared before the window so that it is destroyed after it: the window's pane may go on
    // asking for pages until it is gone.
    LocalHttpServer m_server;
    std::unique_ptr<MainWindow> m_window;

    // The cast is unchecked, so the control of this name has to be a QTreeWidget; the same goes
    // for the web view below.
    QTreeWidget* tree() const { return static_cast<QTreeWidget*>(m_window->control("树型框1")); }
    QWebEngineView* view() const { return static_cast<QWebEngineView*>(m_window->control("超文本浏览框2")); }
    WebPane& pane() const { return m_window->playbackPane(); }

    // Where keys go in the TV view: the widget inside the pane that takes them for the page.
    QWidget* tvKeyTarget() const { return view()->focusProxy() ? view()->focusProxy() : view(); }

    // The pane has loaded this channel's page and its script runs.
    bool plays(const QByteArray& target)
    {
        // The address is compared first, so no script is run while the pane still shows another
        // page. The array test then tells a page whose own script has run from one that has merely
        // been navigated to.
        const bool ok = QTest::qWaitFor(
            [&] {
                return pane().url().path() == QString::fromLatin1(target) &&
                       pageValue(view(), "Array.isArray(window.keys)") == QVariant(true);
            },
            kTimeout);
        // Logged here because the QVERIFY around a call to plays() can report only that it
        // returned false, not which page was showing instead.
        if (!ok)
            qWarning() << "the pane shows" << pane().url() << pageValue(view(), "document.title") << m_server.targets();
        return ok;
    }

    // A key press or release as the window system delivers it, at `timestamp` ms.
    void sendKey(QEvent::Type type, int key, bool autoRepeat, quint64 timestamp)
    {
        // Digit keys carry their character as a keyboard's would: Key_5 minus Key_0 is 5, which
        // added to '0' gives "5". Other keys carry no text.
        const QString text =
            key >= Qt::Key_0 && key <= Qt::Key_9 ? QString(QChar(u'0' + (key - Qt::Key_0))) : QString();
        QKeyEvent event(type, key, Qt::NoModifier, text, autoRepeat);
        // A key event made by hand has no useful time of its own, and the time is what sets an
        // unmarked repeat apart from a second tap.
        event.setTimestamp(timestamp);
        // Delivery is synchronous, so the handlers have run by the time this returns and the event
        // can live on the stack.
        QApplication::sendEvent(tvKeyTarget(), &event);
    }

    // Presses the key, repeats it every 33 ms while held, as a keyboard does, and lets it go.
    void play(const KeyStep& step, quint64& now)
    {
        // This step does not touch the focus or the clock, just as a media control acts from
        // outside the window.
        if (step.key == Qt::Key_MediaNext) {
            m_window->nextChannel();
            return;
        }
        sendKey(QEvent::KeyPress, step.key, false, now);
        const quint64 end = now + static_cast<quint64>(step.heldMs);
        // A repeat falls every 33 ms strictly before the end of the hold. For 700 ms that is 33,
        // 66 and so on up to 693, or 21 repeats; for 1000 ms it is 30. A tap skips the loop
        // altogether.
        for (quint64 at = now + 33; step.held != Held::No && at < end; at += 33) {
            const bool marked = step.held == Held::MarkedRepeats;
            // Release and press share one timestamp in both styles. Without the repeat flag, that
            // shared moment is the only sign that the key never came up.
            sendKey(QEvent::KeyRelease, step.key, marked, at);
            sendKey(QEvent::KeyPress, step.key, marked, at);
        }
        // A tap has its end equal to its start, so the 40 ms minimum decides when it is released.
        // With the 60 ms added below, three taps are pressed at 0, 100 and 200 ms, and no press
        // falls on the moment of the release before it.
        now = std::max(end, now + 40);
        sendKey(QEvent::KeyRelease, step.key, false, now);
        now += 60;
    }

    // A failed check leaves only this helper: the calling test is marked as failed but runs on to
    // its next line.
    void pressInTvView(int key)
    {
        QVERIFY(m_window->isTvView());
        QTest::keyClick(tvKeyTarget(), Qt::Key(key));
    }

    // Waits for the program's own flag, then for real full screen, then for activation, since keys
    // sent earlier could miss the focus. The view's window is looked up anew each time because the
    // view moves to another top-level window on the way.
    bool enterTvView()
    {
        m_window->setTvView(true);
        return QTest::qWaitFor([&] { return m_window->isTvView() && view()->window()->isFullScreen(); }, kTimeout) &&
               QTest::qWaitForWindowActive(view()->window());
    }

private Q_SLOTS:
    void init()
    {
        // The pages have to be in place before the window exists, because it starts loading as
        // soon as it is up.
        for (const QByteArray& channel : kChannels)
            m_server.setPage(channel, kChannelPage);
        m_window = std::make_unique<MainWindow>(testSettings(m_server), testWeb());
        m_window->show();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        // Both the request and the pane's address are awaited before the log is cleared. Otherwise
        // the start page could still turn up in a list that a test compares exactly.
        QTRY_VERIFY_WITH_TIMEOUT(m_server.targets().contains("/soft/1st.htm"), kTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(pane().url().path(), QStringLiteral("/soft/1st.htm"), kTimeout);
        m_server.clear();
    }

    void cleanup()
    {
        m_window.reset();
        m_server.clear();
        // An override cursor applies to the whole application and would outlive the window that
        // set it, so a leftover one fails the test that caused it.
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    }

    void nextPreviousAndLast_selectTheRowAndPlayIt()
    {
        QSignalSpy changes(m_window.get(), &MainWindow::watchingChanged);
        QCOMPARE(m_window->currentChannelCode(), QString());
        QCOMPARE(m_window->currentChannelTitle(), QString());
        tivora::toolkit::selectItem(tree(), 21);  // 606.中天娱乐, before the link leaf url.SopCast频道组
        QVERIFY(plays("/soft/606.htm"));

        struct Step {
            void (MainWindow::*operation)();
            int row;
            QByteArray target;
            QString title;
        };
        // From row 21 the steps go 23, 25 and back, passing over rows 22 and 24, which are not
        // stops. The last two swap between the two channels watched most recently:
        // previousChannel() went from 180 to 606, so lastChannel() gives 180 and then 606 again.
        const QList<Step> steps{
            {&MainWindow::nextChannel, 23, "/soft/180.htm", QStringLiteral("180.双色球开奖直播")},
            {&MainWindow::nextChannel, 25, "/soft/001.htm", QStringLiteral("001.北京体育")},
            {&MainWindow::previousChannel, 23, "/soft/180.htm", QStringLiteral("180.双色球开奖直播")},
            {&MainWindow::previousChannel, 21, "/soft/606.htm", QStringLiteral("606.中天娱乐")},
            {&MainWindow::lastChannel, 23, "/soft/180.htm", QStringLiteral("180.双色球开奖直播")},
            {&MainWindow::lastChannel, 21, "/soft/606.htm", QStringLiteral("606.中天娱乐")},
        };
        for (const Step& step : steps) {
            // Emptied before each operation, so the count below means one signal for this step and
            // not a running total.
            changes.clear();
            (m_window.get()->*step.operation)();
            QCOMPARE(tivora::toolkit::selectedItem(tree()), step.row);
            // "/soft/" is six characters long, so mid(6, 3) of "/soft/180.htm" is "180". Row, code
            // and title are compared before plays() waits, so the operation must update them at
            // once and not when the page arrives.
            QCOMPARE(m_window->currentChannelCode(), QString::fromLatin1(step.target.mid(6, 3)));
            QCOMPARE(m_window->currentChannelTitle(), step.title);
            QCOMPARE(changes.size(), 1);
            QVERIFY2(plays(step.target), step.target.constData());
        }
        // Seven requests: the first selection and one for each of the six steps. A channel
        // returned to is fetched again, and none is fetched twice for one step.
        QCOMPARE(m_server.targets(),
                 (QList<QByteArray>{"/soft/606.htm", "/soft/180.htm", "/soft/001.htm", "/soft/180.htm", "/soft/606.htm",
                                    "/soft/180.htm", "/soft/606.htm"}));
    }

    // Row 1 is the first channel and row 935 the last, so next from 935 gives 1 and previous from
    // 1 gives 935.
    void theFirstAndLastChannel_wrapRound()
    {
        tivora::toolkit::selectItem(tree(), 935);
        QVERIFY(plays("/soft/853.htm"));
        m_window->nextChannel();
        QCOMPARE(tivora::toolkit::selectedItem(tree()), 1);
        QVERIFY(plays("/soft/513.htm"));
        m_window->previousChannel();
        QCOMPARE(tivora::toolkit::selectedItem(tree()), 935);
        QVERIFY(plays("/soft/853.htm"));
    }

    // Code 513 stands at rows 1 and 603. Stepping follows the row, so next from 603 is 604, while
    // a typed number is looked up from the top and lands on row 1.
    void aTypedNumber_isTheTreesFirstRowWithIt()
    {
        tivora::toolkit::selectItem(tree(), 603);  // 513 under Hong Kong; the first 513 is row 1
        QVERIFY(plays("/soft/513.htm"));
        m_window->nextChannel();
        QCOMPARE(tivora::toolkit::selectedItem(tree()), 604);
        QVERIFY(plays("/soft/514.htm"));

        QWidget* box = m_window->control("编辑框1");
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(30, 12));
        QTest::keyClicks(box, QStringLiteral("513"));
        QTest::mouseClick(m_window->control("按钮2"), Qt::LeftButton);
        QCOMPARE(tivora::toolkit::selectedItem(tree()), 1);
        QVERIFY(plays("/soft/513.htm"));
        // Proves that the position moved as well as the highlight: counted from row 1 the next is
        // row 2, whereas from the old place it would be 604 again.
        m_window->nextChannel();
        QCOMPARE(tivora::toolkit::selectedItem(tree()), 2);
    }

    // Two channels are selected first so that there is one to go back to. The second BackSpace
    // returns to 513, so the key swaps between two channels and does not walk ever further back.
    void backSpaceInTheTree_playsTheChannelBefore()
    {
        tivora::toolkit::selectItem(tree(), 16);
        QVERIFY(plays("/soft/217.htm"));
        tivora::toolkit::selectItem(tree(), 1);
        QVERIFY(plays("/soft/513.htm"));
        tree()->setFocus();
        QTest::keyClick(tree(), Qt::Key_Backspace);
        QCOMPARE(m_window->currentChannelCode(), QStringLiteral("217"));
        QVERIFY(plays("/soft/217.htm"));
        QTest::keyClick(tree(), Qt::Key_Backspace);
        QCOMPARE(m_window->currentChannelCode(), QStringLiteral("513"));
        QVERIFY(plays("/soft/513.htm"));
    }

    void tvView_keepsTheScreenAcrossChannels_andEscGivesTheWindowBack()
    {
        tivora::toolkit::selectItem(tree(), 1);
        QVERIFY(plays("/soft/513.htm"));
        // Taken before the pane leaves, to check later that it comes back to exactly the same
        // place and size.
        const QRect paneGeometry = view()->geometry();
        QSignalSpy changes(m_window.get(), &MainWindow::watchingChanged);
        QVERIFY(enterTvView());
        // Entering the TV view counts as a change of watching although the channel stays the same.
        // Tests that count channel changes therefore create their spy after entering.
        QCOMPARE(changes.size(), 1);
        QWidget* screen = view()->window();
        QVERIFY(screen != m_window.get());
        QCOMPARE(screen->geometry(), m_window->screen()->geometry());

        m_window->nextChannel();
        // Compared before the page has loaded: the banner has to follow the operation itself, not
        // the network.
        QCOMPARE(m_window->tvBannerText(), QStringLiteral("514  凤凰卫视中文台(SOP)"));
        QVERIFY(plays("/soft/514.htm"));
        QVERIFY(m_window->isTvView());
        QCOMPARE(view()->window(), screen);

        // Sent to the full-screen window and not to the web view inside it, so Esc has to work
        // there as well.
        QTest::keyClick(screen, Qt::Key_Escape);
        QTRY_VERIFY(!m_window->isTvView());
        QCOMPARE(view()->parentWidget(), m_window->clientArea());
        QCOMPARE(view()->geometry(), paneGeometry);
        QCOMPARE(tivora::toolkit::selectedItem(tree()), 2);
        QCOMPARE(m_window->tvBannerText(), QString());
        QCOMPARE(pane().url().path(), QStringLiteral("/soft/514.htm"));  // not reloaded
        QCOMPARE(m_server.targets(), (QList<QByteArray>{"/soft/513.htm", "/soft/514.htm"}));
    }

    void fullScreenAskedForByThePage_staysAcrossChannels()
    {
        // Selecting 514 and then 513 gives lastChannel() a channel to return to, and fixes the
        // order of the targets in the loop below: 514, then 513.
        tivora::toolkit::selectItem(tree(), 2);
        QVERIFY(plays("/soft/514.htm"));
        tivora::toolkit::selectItem(tree(), 1);
        QVERIFY(plays("/soft/513.htm"));
        QWidget* input = tvKeyTarget();
        const QPoint centre = input->rect().center();
        // The page may not take input at the first click, so the click is repeated, with up to a
        // second for the view to follow. A surplus click does no harm, because the page asks only
        // while nothing is full screen.
        QVERIFY(QTest::qWaitFor(
            [&] {
                QTest::mouseMove(input, centre);
                QTest::mouseClick(input, Qt::LeftButton, {}, centre);
                return QTest::qWaitFor([&] { return m_window->isTvView(); }, 1000);
            },
            kTimeout));
        for (const QByteArray& target : {QByteArray("/soft/514.htm"), QByteArray("/soft/513.htm")}) {
            m_window->lastChannel();
            QVERIFY(plays(target));
            QTest::qWait(500);  // the engine's exit for the document that went arrives by now
            QVERIFY(m_window->isTvView());
        }
    }

    void tvViewKeys_zapBeforeThePageSeesThem_otherKeysReachIt()
    {
        tivora::toolkit::selectItem(tree(), 21);
        QVERIFY(plays("/soft/606.htm"));
        QVERIFY(enterTvView());
        pressInTvView(Qt::Key_PageDown);
        QCOMPARE(m_window->currentChannelCode(), QStringLiteral("180"));
        QVERIFY(plays("/soft/180.htm"));
        pressInTvView(Qt::Key_PageUp);
        QCOMPARE(m_window->currentChannelCode(), QStringLiteral("606"));
        QVERIFY(plays("/soft/606.htm"));
        pressInTvView(Qt::Key_Backspace);
        QCOMPARE(m_window->currentChannelCode(), QStringLiteral("180"));
        QVERIFY(plays("/soft/180.htm"));
        QCOMPARE(tivora::toolkit::selectedItem(tree()), 23);

        // A key the TV view does not take is the page's; none of the zapping keys reached it.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                // Pressed anew at every attempt, since the page just loaded may not be taking
                // input yet; one K that arrives is enough.
                QTest::keyClick(tvKeyTarget(), Qt::Key_K);
                return pageValue(view(), "window.keys.join(' ')").toString().contains(u'k');
            }(),
            kTimeout);
        const QString seen = pageValue(view(), "window.keys.join(' ')").toString();
        // The browser names the page keys PageUp and PageDown, so a search for "Page" covers both.
        QVERIFY2(!seen.contains(QStringLiteral("Page")) && !seen.contains(QStringLiteral("Backspace")),
                 qPrintable(seen));
        QVERIFY(m_window->isTvView());
    }

    void typedDigits_playThePaddedNumber_data()
    {
        QTest::addColumn<QString>("digits");
        QTest::addColumn<bool>("complete");  // the third digit ends the number at once
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QString>("banner");
        // With fewer than three digits the number plays only after a pause, hence false in the
        // second column. Zeros are put in front, so 5 becomes 005.
        QTest::newRow("5 is 005") << QStringLiteral("5") << false << QByteArray("/soft/005.htm")
                                  << QStringLiteral("005  CCTV5(REG高清)");
        QTest::newRow("21 is 021, the first of two")
            << QStringLiteral("21") << false << QByteArray("/soft/021.htm") << QStringLiteral("021  CSPN湖北体育");
        QTest::newRow("40 is 040, which the tree lacks: just the number")
            << QStringLiteral("40") << false << QByteArray("/soft/040.htm") << QStringLiteral("040");
        QTest::newRow("217 at the third digit")
            << QStringLiteral("217") << true << QByteArray("/soft/217.htm") << QStringLiteral("217  湖南卫视");
        // Without a row there is no title, so the banner keeps the bare number.
        QTest::newRow("999, a number the tree lacks")
            << QStringLiteral("999") << true << QByteArray("/soft/999.htm") << QStringLiteral("999");
    }

    void typedDigits_playThePaddedNumber()
    {
        QFETCH(QString, digits);
        QFETCH(bool, complete);
        QFETCH(QByteArray, target);
        QFETCH(QString, banner);
        tivora::toolkit::selectItem(tree(), 1);
        QVERIFY(plays("/soft/513.htm"));
        QVERIFY(enterTvView());
        // Drops the request for 513, so that the list compared below can be exactly the one
        // target.
        m_server.clear();
        QString typed;
        for (QChar digit : digits) {
            // Holds before every digit, the third included: the digits typed so far must not have
            // changed the channel yet.
            QCOMPARE(m_window->currentChannelCode(), QStringLiteral("513"));
            pressInTvView(Qt::Key_0 + digit.digitValue());
            typed += digit;
            // After a third digit the number is complete and the banner already belongs to the
            // channel, so only the first two are compared as typed.
            if (typed.size() < 3)
                QCOMPARE(m_window->tvBannerText(), typed);  // shown as typed
        }
        // A complete number must have taken effect by the time the key press returns, so this
        // branch does not wait; a shorter one may take its time.
        if (complete)
            QCOMPARE(m_window->currentChannelCode(), QString::fromLatin1(target.mid(6, 3)));
        else
            QTRY_COMPARE_WITH_TIMEOUT(m_window->currentChannelCode(), QString::fromLatin1(target.mid(6, 3)), kTimeout);
        QCOMPARE(m_window->tvBannerText(), banner);
        QTRY_COMPARE_WITH_TIMEOUT(m_server.targets(), QList<QByteArray>{target}, kTimeout);
        QVERIFY(m_window->isTvView());
        QTRY_COMPARE_WITH_TIMEOUT(m_window->tvBannerText(), QString(), kTimeout);  // gone after a while
    }

    // Digits wait for the next one; any change of channel drops them. A held key repeats: a digit
    // counts once, Page Down and Page Up zap on at a few channels a second at most.
    void tvViewKeys_withRepeatsAndWaitingDigits_data()
    {
        QTest::addColumn<QList<KeyStep>>("steps");
        QTest::addColumn<QString>("code");  // where it ends; empty where only the count matters
        QTest::addColumn<int>("fewestChanges");
        QTest::addColumn<int>("mostChanges");
        // One change for the press itself and one for each full interval in the second. Were the
        // interval 300 ms, the limit would be 1 + 3 = 4. The default can be used because the test
        // overrides digitMs alone.
        const int heldZaps = 1 + 1000 / tivora::ui::TvViewOptions{}.heldZapMs;  // in a second
        // Every row starts on 513 at row 1, reached from 514 at row 2. So next is 514, previous
        // wraps round to 853, and the channel watched before is 514.
        QTest::newRow("5, Page Down: the next channel, never 005")
            << QList<KeyStep>{{Qt::Key_5}, {Qt::Key_PageDown}} << QStringLiteral("514") << 1 << 1;
        QTest::newRow("5, Page Up: the channel before, never 005")
            << QList<KeyStep>{{Qt::Key_5}, {Qt::Key_PageUp}} << QStringLiteral("853") << 1 << 1;
        QTest::newRow("21, BackSpace: the channel watched before, never 021")
            << QList<KeyStep>{{Qt::Key_2}, {Qt::Key_1}, {Qt::Key_Backspace}} << QStringLiteral("514") << 1 << 1;
        QTest::newRow("5, the media controls' next channel, never 005")
            << QList<KeyStep>{{Qt::Key_5}, {Qt::Key_MediaNext}} << QStringLiteral("514") << 1 << 1;
        QTest::newRow("7 held, repeats marked: 007 once")
            << QList<KeyStep>{{Qt::Key_7, Held::MarkedRepeats, 700}} << QStringLiteral("007") << 1 << 1;
        QTest::newRow("7 held, repeats as release and press: 007 once")
            << QList<KeyStep>{{Qt::Key_7, Held::ReleaseAndPressPairs, 700}} << QStringLiteral("007") << 1 << 1;
        // The held 1 repeats 15 times in its 500 ms. Were a repeat counted, the number would be
        // full as 211 before the 7 came.
        QTest::newRow("2, 1 held, 7: 217")
            << QList<KeyStep>{{Qt::Key_2}, {Qt::Key_1, Held::ReleaseAndPressPairs, 500}, {Qt::Key_7}}
            << QStringLiteral("217") << 1 << 1;
        // At least two changes show that holding goes on zapping after the first press; the upper
        // limit shows that the 30 repeats are thinned out.
        QTest::newRow("Page Down held a second, repeats marked")
            << QList<KeyStep>{{Qt::Key_PageDown, Held::MarkedRepeats, 1000}} << QString() << 2 << heldZaps;
        QTest::newRow("Page Down held a second, repeats as release and press")
            << QList<KeyStep>{{Qt::Key_PageDown, Held::ReleaseAndPressPairs, 1000}} << QString() << 2 << heldZaps;
        QTest::newRow("Page Up held a second, repeats marked")
            << QList<KeyStep>{{Qt::Key_PageUp, Held::MarkedRepeats, 1000}} << QString() << 2 << heldZaps;
        // Separate taps are not thinned out, even though they come only 100 ms apart.
        QTest::newRow("Page Down tapped three times: three channels")
            << QList<KeyStep>{{Qt::Key_PageDown}, {Qt::Key_PageDown}, {Qt::Key_PageDown}} << QString() << 3 << 3;
        // Were the repeats obeyed, the key would swap between 514 and 513 for as long as it was
        // held.
        QTest::newRow("BackSpace held: back once")
            << QList<KeyStep>{{Qt::Key_Backspace, Held::MarkedRepeats, 700}} << QStringLiteral("514") << 1 << 1;
    }

    void tvViewKeys_withRepeatsAndWaitingDigits()
    {
        QFETCH(QList<KeyStep>, steps);
        QFETCH(QString, code);
        QFETCH(int, fewestChanges);
        QFETCH(int, mostChanges);
        constexpr int kDigitMs = 300;
        m_window->setTvViewOptions({.digitMs = kDigitMs});
        tivora::toolkit::selectItem(tree(), 2);
        QVERIFY(plays("/soft/514.htm"));
        tivora::toolkit::selectItem(tree(), 1);
        QVERIFY(plays("/soft/513.htm"));
        QVERIFY(enterTvView());
        // Created after entering the TV view, whose own signal would otherwise be counted as a
        // channel change.
        QSignalSpy changes(m_window.get(), &MainWindow::watchingChanged);
        QTRY_COMPARE(QApplication::focusWidget(), tvKeyTarget());  // the keys are the TV view's, not a shortcut's
        // Passed on by reference, so all steps of a row share one timeline and each begins after
        // the last release.
        quint64 now = 1'000'000;
        for (const KeyStep& step : steps)
            play(step, now);
        // The lower limit is awaited first, because a short number plays only once its time is up.
        // The upper limit is checked after a further quiet 900 ms, so that late extra changes are
        // caught.
        QTRY_VERIFY_WITH_TIMEOUT(changes.size() >= fewestChanges, kTimeout);
        QTest::qWait(3 * kDigitMs);  // digits dropped stay so after their time
        QVERIFY2(changes.size() <= mostChanges, qPrintable(QString::number(changes.size())));
        if (!code.isEmpty())
            QCOMPARE(m_window->currentChannelCode(), code);
        QVERIFY(m_window->isTvView());
    }

    // The pointer hides over the TV view's window only: the program's other windows (a page's
    // dialog, the chat window) keep theirs, and the page under it cannot bring it back.
    void thePointer_hidesOverTheTvViewOnly_andComesBackWhenMoved()
    {
        m_window->setTvViewOptions({.pointerMs = 300});
        QVERIFY(enterTvView());
        QWidget* screen = view()->window();
        QWidget other;
        other.resize(200, 100);
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        // Reads the cursor of the native window, where the page's cursor also ends up. The window
        // must have been shown before, or windowHandle() is null.
        const auto shapeOver = [](QWidget* window) { return window->windowHandle()->cursor().shape(); };
        QTRY_COMPARE_WITH_TIMEOUT(shapeOver(screen), Qt::BlankCursor, kTimeout);
        // Hiding through an override cursor would pass the check above but blank the pointer over
        // every window of the program.
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
        QVERIFY(shapeOver(&other) != Qt::BlankCursor);
        QVERIFY(shapeOver(m_window.get()) != Qt::BlankCursor);

        // The page's render widget sets the page's cursor on the window itself.
        tvKeyTarget()->setCursor(Qt::PointingHandCursor);
        // Checked at once and again after the pending events, so neither the direct change nor a
        // delayed one may show the pointer.
        QCOMPARE(shapeOver(screen), Qt::BlankCursor);
        QCoreApplication::processEvents();
        QCOMPARE(shapeOver(screen), Qt::BlankCursor);

        QTest::mouseMove(tvKeyTarget(), QPoint(40, 40));
        QVERIFY(shapeOver(screen) != Qt::BlankCursor);
        // Moving the pointer starts the wait afresh, so it hides a second time and not just once
        // per visit.
        QTRY_COMPARE_WITH_TIMEOUT(shapeOver(screen), Qt::BlankCursor, kTimeout);
        m_window->setTvView(false);
        QTRY_VERIFY(!m_window->isTvView());
        QVERIFY(shapeOver(m_window.get()) != Qt::BlankCursor);
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    }

    // The window brought forward over the TV view: a click on one of its buttons acts on the window
    // as the user sees it, with the pane back.
    void aClickInTheMainWindow_givesThePaneBackFirst()
    {
        QVERIFY(enterTvView());
        m_window->raise();
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        QTest::mouseClick(m_window->control("超级按钮3"), Qt::LeftButton);  // 总在最前
        // Not awaited: the click is handled inside mouseClick(), so the pane must be back by the
        // time that returns.
        QVERIFY(!m_window->isTvView());
        QCOMPARE(view()->parentWidget(), m_window->clientArea());
        // The click also does the button's own work and is not used up by leaving the TV view.
        QVERIFY(m_window->alwaysOnTop());
    }
};

TIVORA_TEST_MAIN(WatchingTest)
#include "tst_watching.moc"
