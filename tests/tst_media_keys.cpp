// SPDX-License-Identifier: MIT
// The keyboard's media keys pressed in the program's windows, delivered as the window system
// delivers them, whatever widget has the focus.
#include "desktop/media_keys.h"
#include "support/recording_media_host.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

using tivora::desktop::MediaKeys;
using tivora::test::RecordingMediaHost;

namespace {

// Counts the key presses that reach the object it is installed on, before that object handles
// them. Auto-repeated presses count too, and nothing is held back.
class KeyPressCounter final : public QObject {
public:
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress)
            ++count;
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

class MediaKeysTest final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void eachMediaKeyActsOnce_andTheFocusedWidgetNeverSeesIt_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("hostCall");
        QTest::newRow("next") << int(Qt::Key_MediaNext) << QStringLiteral("nextChannel");
        QTest::newRow("previous") << int(Qt::Key_MediaPrevious) << QStringLiteral("previousChannel");
        QTest::newRow("play/pause") << int(Qt::Key_MediaTogglePlayPause) << QStringLiteral("playPause");
        // The one play key of X keyboards (XF86AudioPlay) toggles, as the desktops make it.
        QTest::newRow("play") << int(Qt::Key_MediaPlay) << QStringLiteral("playPause");
        // Pause has a call of its own and does not toggle, unlike the play key above.
        QTest::newRow("pause") << int(Qt::Key_MediaPause) << QStringLiteral("pause");
        QTest::newRow("stop") << int(Qt::Key_MediaStop) << QStringLiteral("stop");
    }

    void eachMediaKeyActsOnce_andTheFocusedWidgetNeverSeesIt()
    {
        QFETCH(int, key);
        QFETCH(QString, hostCall);
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* field = new QLineEdit(&window);
        layout->addWidget(field);
        window.show();
        window.activateWindow();
        // Key events go to the focused widget of the active window, so the field cannot get the
        // focus before this.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());

        RecordingMediaHost host;
        // The host is declared first and so outlives the keys that refer to it.
        MediaKeys keys(host, nullptr);
        KeyPressCounter fieldPresses;
        field->installEventFilter(&fieldPresses);
        // Sent to the window handle, the key takes the application's own route to the focused
        // widget instead of being handed to the field directly.
        QTest::sendKeyEvent(QTest::Click, window.windowHandle(), Qt::Key(key), QString(), Qt::NoModifier);
        // A click is a press and a release, and the two together must produce a single call.
        QCOMPARE(host.calls, QStringList{hostCall});
        QCOMPARE(fieldPresses.count, 0);
        // Held down, the key acts once.
        QKeyEvent repeated(QEvent::KeyPress, key, Qt::NoModifier, QString(), true);
        // The last argument above marks the press as an auto-repeat. Even sent straight to the
        // field, it must not add a call.
        QApplication::sendEvent(field, &repeated);
        QCOMPARE(host.calls.size(), 1);

        // Every other key still reaches the focused widget, and none of them reaches the host.
        for (const char digit : {'5', '1', '3'})
            QTest::keyClick(window.windowHandle(), digit);
        QCOMPARE(field->text(), QStringLiteral("513"));
        // Three presses are the three digits alone, so the repeated media key was kept from the
        // field too.
        QCOMPARE(fieldPresses.count, 3);
        QCOMPARE(host.calls.size(), 1);
    }

    void afterTheKeysAreGone_theKeysDoNothing()
    {
        QWidget window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        RecordingMediaHost host;
        {
            // The object is destroyed at the end of this block, before the key is sent, while the
            // host and window live on.
            MediaKeys keys(host, nullptr);
        }
        QTest::sendKeyEvent(QTest::Click, window.windowHandle(), Qt::Key_MediaNext, QString(), Qt::NoModifier);
        QCOMPARE(host.calls, QStringList());
    }
};

QTEST_MAIN(MediaKeysTest)
#include "tst_media_keys.moc"
