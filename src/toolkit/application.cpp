// SPDX-License-Identifier: MIT
#include "toolkit/application.h"

#include "toolkit/window.h"

#include <QCloseEvent>
#include <QIcon>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>

#include <cstring>

namespace tivora::toolkit {

namespace {

// Ends the loop when the start window has really closed (its close request was accepted).
class StartWindowWatcher final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Close) {
            QMetaObject::invokeMethod(
                this,
                [window = static_cast<QWidget*>(watched)] {
                    if (!window->isVisible())
                        QCoreApplication::quit();
                },
                Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }
};

// The window system, for this process's Qt alone: X wherever an X display is available (XWayland in
// a Wayland session too), because only there can a window keep itself on top and be given its exact
// outer size; Wayland where there is none. It reaches Qt as a -platform argument rather than through
// QT_QPA_PLATFORM, which the desktop browser started by xdg-open and the engine's helper processes
// would inherit. A QT_QPA_PLATFORM of the user's own still wins; with neither display, Qt decides.
QByteArray preferredPlatforms()
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return {};
    QByteArrayList platforms;
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        platforms.append(QByteArrayLiteral("xcb"));
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        platforms.append(QByteArrayLiteral("wayland"));
    return platforms.join(';');
}

// The engine's own handling of the media keys, with the MPRIS player it puts on the session bus for
// a page's media (chromium.instance<pid>, titled with the page's <title>): the program has a player
// of its own for the desktop's media controls, and the desktop would show two.
constexpr char kEngineFeaturesOff[] = "HardwareMediaKeyHandling";
constexpr char kEngineFlagsVariable[] = "QTWEBENGINE_CHROMIUM_FLAGS";

// The user's own engine flags, as they are, followed by a --disable-features that holds the last
// one's features (the engine reads only the last) and the features above.
QByteArray withEngineFeaturesOff(const QByteArray& flags)
{
    static constexpr QByteArrayView disableFeatures = "--disable-features=";
    QByteArrayList features;
    for (const QByteArray& word : flags.simplified().split(' ')) {
        if (word.startsWith(disableFeatures))
            features = word.mid(disableFeatures.size()).split(',');
    }
    features.removeAll(QByteArray());
    if (!features.contains(kEngineFeaturesOff))
        features.append(kEngineFeaturesOff);
    const QByteArray switchOff = disableFeatures.toByteArray() + features.join(',');
    return flags.trimmed().isEmpty() ? switchOff : flags + ' ' + switchOff;
}

}  // namespace

void prepareToolkit()
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QCoreApplication::setApplicationName(QStringLiteral("tivora"));
    QCoreApplication::setOrganizationName(QStringLiteral("tivora"));
    // Ties the windows to the installed desktop entry (Wayland's app id), so docks show its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.tivora.tivora"));
}

void prepareGraphics()
{
    QOpenGLContext context;
    QOffscreenSurface surface;
    surface.create();
    if (!context.create() || !context.makeCurrent(&surface))
        return;
    const auto* renderer = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
    const QByteArray name = QByteArray(renderer ? renderer : "").toLower();
    context.doneCurrent();
    if (name.contains("llvmpipe") || name.contains("softpipe") || name.contains("software rasterizer"))
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

Application::Application(const char* programPath)
{
    static char fallbackName[] = "tivora";
    static char platformOption[] = "-platform";
    // The web engine names the program to the desktop by its first argument (to the screen saver it
    // asks to hold off while a video plays): the program's file name, not the path it was started by.
    const char* slash = programPath ? std::strrchr(programPath, '/') : nullptr;
    const char* name = slash ? slash + 1 : programPath;
    m_argv[0] = name && *name ? const_cast<char*>(name) : fallbackName;
    m_platforms = preferredPlatforms();
    if (!m_platforms.isEmpty()) {
        m_argv[m_argc++] = platformOption;
        m_argv[m_argc++] = m_platforms.data();
    }
    // The engine reads its switches after --webEngineArgs among the application's arguments, or,
    // when the user has set QTWEBENGINE_CHROMIUM_FLAGS, from that alone.
    static char engineArgumentsOption[] = "--webEngineArgs";
    if (qEnvironmentVariableIsSet(kEngineFlagsVariable)) {
        qputenv(kEngineFlagsVariable, withEngineFeaturesOff(qgetenv(kEngineFlagsVariable)));
    } else {
        m_engineSwitches = withEngineFeaturesOff({});
        m_argv[m_argc++] = engineArgumentsOption;
        m_argv[m_argc++] = m_engineSwitches.data();
    }
    prepareToolkit();
    m_application = std::make_unique<QApplication>(m_argc, m_argv);
    QApplication::setQuitOnLastWindowClosed(false);
    prepareGraphics();
    // The installed icon for title bars and task switchers; Windows takes the executable's own.
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("org.tivora.tivora")));
}

Application::~Application() = default;

void Application::runMessageLoop(Window& startWindow)
{
    StartWindowWatcher watcher;
    startWindow.installEventFilter(&watcher);
    startWindow.show();
    QApplication::exec();
    startWindow.removeEventFilter(&watcher);
}

}  // namespace tivora::toolkit
