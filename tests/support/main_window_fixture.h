// SPDX-License-Identifier: MIT
#pragma once

#include "support/local_http_server.h"
#include "support/recording_launcher.h"
#include "ui/main_window.h"

#include <memory>

namespace tivora::test {

// The real main window of a test, against a local server standing in for the portal, with a
// recording desktop browser: the test class derives from it next to QObject, opens the window in
// its init() and closes it in its cleanup().
class MainWindowFixture {
public:
    enum class Shown { Exposed, Active };

protected:
    MainWindowFixture() = default;
    ~MainWindowFixture() = default;
    Q_DISABLE_COPY_MOVE(MainWindowFixture)

    // Makes the launcher and the window and shows it; false when it did not become exposed (or
    // active). The panes' start pages may still be loading.
    bool openMainWindow(Shown shown = Shown::Active);
    void closeMainWindow();

    LocalHttpServer m_server;
    std::unique_ptr<RecordingLauncher> m_launcher;
    std::unique_ptr<ui::MainWindow> m_window;
};

}  // namespace tivora::test
