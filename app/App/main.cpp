#include "platform/System/FontRegistry.h"

#include <QFont>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include "VezlQmlPlugins.h"

int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName("vezl");
    QGuiApplication::setOrganizationName("vezl");
    QGuiApplication::setApplicationVersion(QStringLiteral(VEZL_VERSION));
    QGuiApplication::setLayoutDirection(Qt::RightToLeft);
    QQuickStyle::setStyle("Basic");

    const auto family = plat::FontRegistry::registerDirectory(":/fonts");
    if (!family.isEmpty()) QGuiApplication::setFont(QFont(family));

    QQmlApplicationEngine engine;
    QObject::connect(&engine, &QQmlApplicationEngine::objectCreationFailed, &app,
                     [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Vezl/Main.qml")));
    return app.exec();
}
