// SPDX-License-Identifier: MIT
#include "app/compiled_settings.h"
#include "toolkit/application.h"
#include "ui/main_window.h"
#include "web/web_context.h"

int main(int argc, char* argv[])
{
    // The program reads no command line: arguments, Qt's own included, never reach the toolkit.
    tivora::toolkit::Application application(argc > 0 ? argv[0] : nullptr);
    // The web engine outlives every window whose panes use it. It starts when the main window's
    // panes get their first pages, after the window's first paint: nothing of it is made here.
    tivora::web::WebContext web;
    tivora::ui::MainWindow mainWindow(tivora::app::compiledSettings(), web);
    application.runMessageLoop(mainWindow);
    return 0;
}
