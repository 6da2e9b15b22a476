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
#include "web/web_pane.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QWebEngineView>

#include <algorithm>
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
        MainWindow window(testSettings(m_server), testWeb());
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTRY_VERIFY_WITH_TIMEOUT(m_server.targets().contains("/soft/1st.htm"), kLoadTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(pane(window, "超文本浏览框2")->url().path(), QStringLiteral("/soft/1st.htm"),
                                  kLoadTimeout);
        auto* tree = static_cast<QTreeWidget*>(window.control("树型框1"));
        tree->setFocus();
        tree->topLevelItem(8)->setExpanded(true);  // "补充频道(106)": 105 channel and link leaves
        tree->setCurrentItem(tree->topLevelItem(8)->child(0));

        // Each key is given the event loop's turn until the channel's page has been asked for and shown:
        // the zaps are navigations, not key clicks that the loop never saw.
        auto* playback = pane(window, "超文本浏览框2");
        int zaps = 0;
        auto zap = [&](int count) {
            for (int i = 0; i < count; ++i, ++zaps) {
                QSignalSpy requested(&m_server, &LocalHttpServer::requested);
                QSignalSpy committed(playback, &QWebEngineView::urlChanged);
                QTest::keyClick(tree, (zaps / 50) % 2 == 0 ? Qt::Key_Down : Qt::Key_Up);
                const std::string_view code =
                    tivora::catalogue::ChannelCatalogue::channelCode(tivora::toolkit::selectedItem(tree));
                const QByteArray page = "/soft/" + QByteArray(code.data(), qsizetype(code.size())) + ".htm";
                QDeadlineTimer deadline(kLoadTimeout);
                while (!requested.contains({page})) {
                    if (!requested.wait(int(deadline.remainingTime())))
                        return false;
                }
                while (playback->url().path().toUtf8() != page) {
                    if (!committed.wait(int(deadline.remainingTime())))
                        return false;
                }
            }
            return true;
        };
        // Private dirty pages: PSS would change with whatever else on the machine maps the same libraries.
        auto memory = [] {
            QTest::qWait(3000);
            return processTreePrivateDirtyKiB(QCoreApplication::applicationPid());
        };
        // Warm up, then measure two halves: a leak keeps growing over the second as over the first,
        // while caches filling up grow over the first half only.
        QVERIFY(zap(100));
        const qint64 start = memory();
        const int requestsBefore = m_server.targets().size();
        QVERIFY(zap(500));
        const qint64 half = memory();
        QVERIFY(zap(500));
        const qint64 end = memory();
        QVERIFY(answersInput(window));
        QVERIFY(m_server.targets().size() - requestsBefore >= 1000);

        // Down and Up in equal runs of 50 return to the first leaf.
        QCOMPARE(tivora::toolkit::selectedItem(tree), 831);
        qInfo("process tree private dirty: %lld KiB at the start, %lld KiB after 500 zaps, %lld KiB after 1000", start,
              half, end);
        QVERIFY(start > 0);
        const qint64 firstHalf = half - start;
        const qint64 secondHalf = end - half;
        // The pane moves to a fresh renderer every so many channels, and each reading may find the
        // renderer anywhere in that cycle: up to one renderer's worth of documents is allowed for.
        constexpr qint64 kOneRendererKiB = tivora::web::WebPane::kNavigationsPerRenderer * 512;
        QVERIFY2(secondHalf < std::max<qint64>(firstHalf / 2, 0) + 8 * 1024 + kOneRendererKiB,
                 "memory keeps growing with the number of channel changes");
    }

    void chatWindowOpenedAndClosedFiftyTimes_leavesNothingBehind()
    {
        MainWindow window(testSettings(m_server), testWeb());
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
        MainWindow window(down, testWeb());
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

    // A desktop without a working URL opener: the user is told which address could not be opened,
    // in a box that blocks nothing.
    void browserThatCannotStart_isReportedWithTheAddress_data()
    {
        QTest::addColumn<QByteArray>("launcher");  // the xdg-open on PATH, if any
        QTest::addColumn<bool>("executable");
        QTest::newRow("no xdg-open on PATH") << QByteArray() << false;
        QTest::newRow("xdg-open not executable") << QByteArray("#!/bin/sh\nexit 0\n") << false;
        QTest::newRow("xdg-open whose interpreter is missing") << QByteArray("#!/nonexistent/sh\n") << true;
    }

    void browserThatCannotStart_isReportedWithTheAddress()
    {
        QFETCH(QByteArray, launcher);
        QFETCH(bool, executable);
        QTemporaryDir bin;
        if (!launcher.isEmpty()) {
            QFile script(bin.filePath(QStringLiteral("xdg-open")));
            QVERIFY(script.open(QIODevice::WriteOnly));
            script.write(launcher);
            script.close();
            script.setPermissions(executable ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                             : QFile::ReadOwner | QFile::WriteOwner);
        }
        MainWindow window(testSettings(m_server), testWeb());
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));

        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(bin.path()));
        QTest::mouseClick(window.control("按钮3"), Qt::LeftButton);  // 查询: the code list, in the browser
        qputenv("PATH", path);

        QMessageBox* box = nullptr;
        QTRY_VERIFY((box = window.findChild<QMessageBox*>()) && box->isVisible());
        QCOMPARE(box->windowTitle(), QStringLiteral("无法打开浏览器"));
        QVERIFY2(box->text().contains(m_server.baseUrl() + QStringLiteral("/pd.htm")), qPrintable(box->text()));
        QCOMPARE(box->textFormat(), Qt::PlainText);
        QVERIFY(box->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
        QCOMPARE(box->windowModality(), Qt::NonModal);
        QVERIFY(answersInput(window));
        box->close();
    }
};

TIVORA_TEST_MAIN(FaultsTest)
#include "tst_faults.moc"
