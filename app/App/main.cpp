#include "app/App/AppDelegate.h"
#include "app/App/VezlApp.h"
#include "platform/Dispatch/EndDispatch.h"
#include "platform/System/BundleInfo.h"
#include "platform/System/FontRegistry.h"
#include "platform/System/MallocArenas.h"

#include <QFont>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include "VezlQmlPlugins.h"

namespace {
// The start-up bench asks for the moment of the window's first frame (and then an exit), so
// start-up is measured on the real program.
void reportFirstFrame(QQuickWindow* window)
{
    if (!qEnvironmentVariableIsSet("VEZL_REPORT_FIRST_FRAME")) return;
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [] {
            timespec now{};
            clock_gettime(CLOCK_REALTIME, &now);
            std::fprintf(stderr, "first-frame %lld.%09ld\n", static_cast<long long>(now.tv_sec), now.tv_nsec);
            std::fflush(stderr);
            std::_Exit(0);
        },
        Qt::SingleShotConnection);
}
} // namespace

int main(int argc, char* argv[])
{
    plat::boundMallocArenas();
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName("vezl");
    QGuiApplication::setOrganizationName("vezl");
    QGuiApplication::setApplicationVersion(QStringLiteral(VEZL_VERSION));
    QGuiApplication::setLayoutDirection(Qt::RightToLeft);
    QQuickStyle::setStyle("Basic");

    // The program's objects live inside this call; the dispatch machinery ends after them and
    // before the application object and the statics.
    const int code = [&] {
        vezl::VezlApp::Parts parts{vezl::AppEnvironment::Storage::standard(), {}};
        parts.updater.feedUrl = plat::Updater::feedUrlFrom(plat::BundleInfo::information());
        parts.updater.currentVersion = plat::BundleInfo::shortVersion();
        vezl::VezlApp vezlApp(std::move(parts));
        vezl::AppDelegate delegate(vezlApp.env()->standardDefaults(), plat::NotificationCenter::defaultCenter());
        delegate.applicationDidFinishLaunching();

        // The faces registered last, once everything else is set up, before any window is built.
        const auto family = plat::FontRegistry::registerDirectory(":/fonts");
        if (!family.isEmpty()) QGuiApplication::setFont(QFont(family));

        QQmlApplicationEngine engine;
        vezl::VezlApp::prepareEngine(engine, QStringLiteral(":/icons"));
        engine.setInitialProperties({{QStringLiteral("app"), QVariant::fromValue(&vezlApp)}});
        QObject::connect(
            &engine, &QQmlApplicationEngine::objectCreationFailed, &app, [] { QCoreApplication::exit(1); },
            Qt::QueuedConnection);
        engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Vezl/Main.qml")));
        if (engine.rootObjects().isEmpty()) return 1;
        auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());
        delegate.setUpWindow(window);
        reportFirstFrame(window);
        return app.exec();
    }();
    plat::endDispatch();
    return code;
}
