// SPDX-License-Identifier: MIT
#pragma once

#include <QApplication>

#include <memory>

namespace tivora::toolkit {

class Window;

// The toolkit's application object and message loop. It takes no command line: only the
// program's own name reaches Qt, with the window system it prefers and the engine features it
// switches off.
class Application final {
public:
    explicit Application(const char* programPath);
    Q_DISABLE_COPY_MOVE(Application)
    ~Application();

    // Shows the start window and delivers events until the user has closed it.
    void runMessageLoop(Window& startWindow);

private:
    int m_argc = 1;
    char* m_argv[6] = {};
    QByteArray m_platforms;
    QByteArray m_engineSwitches;
    std::unique_ptr<QApplication> m_application;
};

// What every process that shows the program's windows sets before its QApplication exists.
void prepareToolkit();

// Chooses how the web views are composed, once the QApplication exists and before the first view:
// where OpenGL is only a software rasteriser (no GPU: virtual machines, remote desktops), Qt
// Quick's own software renderer is much cheaper than rasterising OpenGL on the CPU.
void prepareGraphics();

}  // namespace tivora::toolkit
