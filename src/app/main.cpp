// SPDX-License-Identifier: MIT
#include "app/compiled_settings.h"
#include "toolkit/application.h"
#include "ui/main_window.h"

int main(int argc, char* argv[])
{
    // The program reads no command line: arguments, Qt's own included, never reach the toolkit.
    tivora::toolkit::Application application(argc > 0 ? argv[0] : nullptr);
    tivora::ui::MainWindow mainWindow(tivora::app::compiledSettings());
    application.runMessageLoop(mainWindow);
    return 0;
}
