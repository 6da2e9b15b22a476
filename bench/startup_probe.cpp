// SPDX-License-Identifier: MIT
// The program's start-up (the same calls as src/app/main.cpp) with a time stamp after each phase,
// printed to stderr as "probe <phase> <seconds on the monotonic clock>". bench/run.sh --profile runs
// it to see where the time before the window appears goes. It reads no command line either.
#include "app/compiled_settings.h"
#include "toolkit/application.h"
#include "ui/main_window.h"
#include "web/web_context.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWebEngineView>
#include <QWindow>

#include <chrono>
#include <cstdio>

namespace {

void stamp(const char* phase)
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    std::fprintf(stderr, "probe %s %.6f\n", phase, std::chrono::duration<double>(now).count());
}

// Application-wide: the first expose of any top-level window.
class ExposeWatcher final : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Expose && !m_seen && qobject_cast<QWindow*>(watched)) {
            m_seen = true;
            stamp("first_expose");
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_seen = false;
};

void watchPane(QWidget* pane, const char* started, const char* finished)
{
    auto* view = qobject_cast<QWebEngineView*>(pane);
    if (!view)
        return;
    QObject::connect(view, &QWebEngineView::loadStarted, view, [started] { stamp(started); });
    QObject::connect(view, &QWebEngineView::loadFinished, view, [finished] { stamp(finished); });
}

}  // namespace

int main(int argc, char* argv[])
{
    stamp("main");
    tivora::toolkit::Application application(argc > 0 ? argv[0] : nullptr);
    stamp("application_constructed");
    ExposeWatcher exposeWatcher;
    QCoreApplication::instance()->installEventFilter(&exposeWatcher);
    tivora::web::WebContext web;
    tivora::ui::MainWindow mainWindow(tivora::app::compiledSettings(), web);
    stamp("main_window_constructed");
    watchPane(mainWindow.control("超文本浏览框1"), "banner_load_started", "banner_load_finished");
    watchPane(mainWindow.control("超文本浏览框2"), "playback_load_started", "playback_load_finished");
    application.runMessageLoop(mainWindow);
    return 0;
}
