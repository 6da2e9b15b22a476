// SPDX-License-Identifier: MIT
// Faults a user can meet in an evening: zapping as fast as keys repeat, a chat window opened and
// closed over and over, a portal that is down. None of them may take the program down.
#include "catalogue/catalogue.h"
#include "support/local_http_server.h"
#include "support/process_memory.h"
#include "support/recording_launcher.h"
#include "support/test_main.h"
#include "support/test_settings.h"
#include "toolkit/properties.h"
#include "ui/display_operations.h"
#include "ui/main_window.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTreeWidget>
#include <QWebEngineView>

#include <memory>

using tivora::ui::MainWindow;

namespace {

constexpr int kLoadTimeout = 20000;

QWebEngineView* pane(MainWindow& window, const char* name)
{
    return static_cast<QWebEngineView*>(window.control(name));
}

// A loopback port with nothing listening on it.
quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();  // closed again when probe goes
}

// A user's click still takes effect: the width toggle narrows the window and widens it again.
bool answersInput(MainWindow& window)
{
    QWidget* widthToggle = window.control("超级按钮1");
    QTest::mouseClick(widthToggle, Qt::LeftButton);
    const bool narrowed = QTest::qWaitFor([&window] { return window.outerWidth() == 508; }, 5000);
    QTest::mouseClick(widthToggle, Qt::LeftButton);
    return narrowed && QTest::qWaitFor([&window] { return window.outerWidth() == 739; }, 5000);
}

}  // namespace

class FaultsTest final : public QObject {
    Q_OBJECT

private:
    LocalHttpServer m_server;

private Q_SLOTS:
    void aThousandRapidZaps_leaveTheWindowResponsiveWithBoundedMemory()
    {
        MainWindow window(testSettings(m_server));
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTRY_VERIFY_WITH_TIMEOUT(m_server.targets().contains("/soft/1st.htm"), kLoadTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(pane(window, "超文本浏览框2")->url().path(), QStringLiteral("/soft/1st.htm"),
                                  kLoadTimeout);
        auto* tree = static_cast<QTreeWidget*>(window.control("树型框1"));
        tree->setFocus();
        tree->topLevelItem(8)->setExpanded(true);  // "补充频道(106)": 105 channel and link leaves
        tree->setCurrentItem(tree->topLevelItem(8)->child(0));

        // Warm up, then measure: the figure must not keep growing with the number of zaps.
        auto zap = [tree](int count) {
            for (int i = 0; i < count; ++i)
                QTest::keyClick(tree, (i / 50) % 2 == 0 ? Qt::Key_Down : Qt::Key_Up);
        };
        zap(100);
        QTest::qWait(3000);
        const qint64 before = processTreePssKiB(QCoreApplication::applicationPid());
        zap(1000);
        QVERIFY(answersInput(window));

        // The pane ends on the channel that was selected last.
        const int last = tivora::toolkit::selectedItem(tree);
        QCOMPARE(last, 831);  // Down and Up in equal runs of 50 return to the first leaf
        const QString code = tivora::toolkit::fromUtf8(tivora::catalogue::ChannelCatalogue::channelCode(last));
        QTRY_COMPARE_WITH_TIMEOUT(pane(window, "超文本浏览框2")->url().path(), QStringLiteral("/soft/%1.htm").arg(code),
                                  kLoadTimeout);
        QTest::qWait(3000);
        const qint64 after = processTreePssKiB(QCoreApplication::applicationPid());
        qInfo("process tree PSS: %lld KiB before, %lld KiB after 1000 zaps", before, after);
        QVERIFY(before > 0);
        QVERIFY2(after < before + 150 * 1024, "memory grew by more than 150 MiB over 1000 zaps");
    }

    void chatWindowOpenedAndClosedFiftyTimes_leavesNothingBehind()
    {
        MainWindow window(testSettings(m_server));
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        const int topLevelsBefore = QApplication::topLevelWidgets().size();
        auto open = [&window] { QTest::mouseClick(window.control("按钮1"), Qt::LeftButton); };
        auto chat = [&window] { return window.findChild<tivora::toolkit::Window*>(QStringLiteral("ChatWindow")); };

        open();
        QTRY_VERIFY_WITH_TIMEOUT(m_server.targets().size() >= 3, kLoadTimeout);
        chat()->close();
        QTRY_VERIFY(!chat());
        QTest::qWait(2000);
        const qint64 before = processTreePssKiB(QCoreApplication::applicationPid());
        for (int i = 0; i < 50; ++i) {
            open();
            QVERIFY(chat());
            QVERIFY(chat()->isVisible());
            QTest::qWait(20);
            QTest::keyClick(chat(), Qt::Key_Escape);
            QTRY_VERIFY(!chat());  // deleted, not merely hidden
        }
        QVERIFY(answersInput(window));
        QTRY_COMPARE(QApplication::topLevelWidgets().size(), topLevelsBefore);
        QTest::qWait(3000);
        const qint64 after = processTreePssKiB(QCoreApplication::applicationPid());
        qInfo("process tree PSS: %lld KiB before, %lld KiB after 50 chat windows", before, after);
        QVERIFY2(after < before + 100 * 1024, "memory grew by more than 100 MiB over 50 chat windows");
        QVERIFY(window.isVisible());
    }

    void portalDown_showsTheEnginesErrorPageWhileEveryControlWorks()
    {
        RecordingLauncher launcher;
        tivora::toolkit::EndpointSettings down = testSettings(m_server);
        down.portalBaseUrl = QStringLiteral("http://127.0.0.1:%1").arg(closedPort());
        MainWindow window(down);
        QSignalSpy loaded(pane(window, "超文本浏览框2"), &QWebEngineView::loadFinished);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty(), kLoadTimeout);
        QCOMPARE(loaded.first().first().toBool(), false);

        // The tree still navigates, the bottom bar and the menu still act, the modes still switch.
        tivora::toolkit::selectItem(window.control("树型框1"), 1);
        QTRY_COMPARE_WITH_TIMEOUT(pane(window, "超文本浏览框2")->url(),
                                  QUrl(down.portalBaseUrl + QStringLiteral("/soft/513.htm")), kLoadTimeout);
        QTest::mouseClick(window.control("按钮3"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(launcher.urls(), QStringList{down.portalBaseUrl + QStringLiteral("/pd.htm")},
                                  kLoadTimeout);
        QTest::keySequence(&window, QKeySequence(Qt::Key_F7));
        QCOMPARE(window.outerHeight(), 516);
        QTest::mouseClick(window.control("超级按钮2"), Qt::LeftButton);
        QCOMPARE(window.outerHeight(), 625);
        // F6 tries the playback pane's page again, and fails again.
        loaded.clear();
        QTest::keySequence(&window, QKeySequence(Qt::Key_F6));
        QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty(), kLoadTimeout);
        QCOMPARE(loaded.first().first().toBool(), false);
        QCOMPARE(pane(window, "超文本浏览框2")->url(), QUrl(down.portalBaseUrl + QStringLiteral("/soft/513.htm")));
        QVERIFY(answersInput(window));
        QVERIFY(window.isVisible());
    }
};

TIVORA_TEST_MAIN(FaultsTest)
#include "tst_faults.moc"
