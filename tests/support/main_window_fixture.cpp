// SPDX-License-Identifier: MIT
#include "support/main_window_fixture.h"

#include "support/test_main.h"
#include "support/test_settings.h"

#include <QTest>

namespace tivora::test {

// Opens and closes the real window around a test. The launcher is made before the window and
// dropped after it, so the recording xdg-open leads PATH for the window's whole life.
bool MainWindowFixture::openMainWindow(Shown shown)
{
    m_launcher = std::make_unique<RecordingLauncher>();
    m_window = std::make_unique<ui::MainWindow>(testSettings(m_server), webContext());
    m_window->show();
    return shown == Shown::Active ? QTest::qWaitForWindowActive(m_window.get())
                                  : QTest::qWaitForWindowExposed(m_window.get());
}

void MainWindowFixture::closeMainWindow()
{
    m_window.reset();
    m_launcher.reset();
}

}  // namespace tivora::test
