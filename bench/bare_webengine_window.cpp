// SPDX-License-Identifier: MIT
// Baseline for bench/run.sh: one plain web view in a window, loading the portal's start page, with
// the same Qt set-up as the program (shared OpenGL contexts, the default off-the-record profile).
#include <QApplication>
#include <QUrl>
#include <QWebEngineView>

int main(int argc, char* argv[])
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    QWebEngineView view;
    view.setWindowTitle(QStringLiteral("bare-webengine-window"));
    view.resize(737, 600);  // about the program's client area
    view.load(QUrl(QStringLiteral(BENCH_START_PAGE)));
    view.show();
    return QApplication::exec();
}
