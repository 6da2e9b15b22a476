// SPDX-License-Identifier: MIT
#include "app/compiled_settings.h"
#include "desktop/media_keys.h"
#include "toolkit/application.h"
#include "ui/main_window.h"
#include "ui/main_window_media_host.h"
#include "web/web_context.h"
#ifdef TIVORA_HAVE_DBUS
#include "desktop/mpris_service.h"

#include <memory>
#endif

int main(int argc, char* argv[])
{
    // The program reads no command line: arguments, Qt's own included, never reach the toolkit.
    tivora::toolkit::Application application(argc > 0 ? argv[0] : nullptr);
    // The web engine outlives every window whose panes use it. It starts when the main window's
    // panes get their first pages, after the window's first paint: nothing of it is made here.
    tivora::web::WebContext web;
    tivora::ui::MainWindow mainWindow(tivora::app::compiledSettings(), web);
    // The keyboard's media keys and the desktop's media controls act on what the window shows; both
    // go before the window, which owns their host. The session bus is reached for once the window
    // has painted, like the web engine.
    auto* mediaHost = new tivora::ui::MainWindowMediaHost(mainWindow);
    tivora::desktop::MediaKeys mediaKeys(*mediaHost, nullptr);
#ifdef TIVORA_HAVE_DBUS
    std::unique_ptr<tivora::desktop::MprisService> mpris;
    QObject::connect(&mainWindow, &tivora::toolkit::Window::firstPainted, mediaHost, [&mpris, mediaHost] {
        mpris = std::make_unique<tivora::desktop::MprisService>(*mediaHost, nullptr);
    });
#endif
    application.runMessageLoop(mainWindow);
    return 0;
}
