// SPDX-License-Identifier: MIT
// The program exactly as src/app/main.cpp starts it, except that Qt Quick composes the web views with
// OpenGL even where OpenGL is a software rasteriser (where the program picks Qt Quick's software
// renderer). bench/run.sh plays a channel in both to compare what each renderer costs.
#include "app/compiled_settings.h"
#include "toolkit/application.h"
#include "ui/main_window.h"
#include "web/web_context.h"

#include <QQuickWindow>
#include <QSGRendererInterface>

int main(int argc, char* argv[])
{
    tivora::toolkit::Application application(argc > 0 ? argv[0] : nullptr);
    // The program's choice was made in the constructor; no Qt Quick window exists yet to have used it.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    tivora::web::WebContext web;
    tivora::ui::MainWindow mainWindow(tivora::app::compiledSettings(), web);
    application.runMessageLoop(mainWindow);
    return 0;
}
