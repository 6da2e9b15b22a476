// SPDX-License-Identifier: MIT
// Baseline for bench/run.sh: one plain web view in a window, loading the portal's start page (or the
// page given as the only argument), with the same Qt set-up as the program (shared OpenGL contexts,
// the default off-the-record profile, media starting without a gesture in the page). F5 reloads the
// page, as in a browser.
#include <QApplication>
#include <QKeySequence>
#include <QShortcut>
#include <QUrl>
#include <QWebEngineSettings>
#include <QWebEngineView>

int main(int argc, char* argv[])
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    QWebEngineView view;
    // As the program's views: a channel page starts its video with sound as soon as it loads.
    view.settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
    view.setWindowTitle(QStringLiteral("bare-webengine-window"));
    view.resize(737, 600);  // about the program's client area
    const QStringList arguments = QApplication::arguments();
    view.load(arguments.size() > 1 ? QUrl(arguments.at(1)) : QUrl(QStringLiteral(BENCH_START_PAGE)));
    QShortcut reload(QKeySequence(Qt::Key_F5), &view);
    QObject::connect(&reload, &QShortcut::activated, &view, [&view] { view.reload(); });
    view.show();
    return QApplication::exec();
}
