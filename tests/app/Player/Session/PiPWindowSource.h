#pragma once
// The picture-in-picture panel's window as the player page hands it to the controller: the
// player screens' PiPWindow, made by an engine prepared as the program prepares its own.
#include "app/App/VezlApp.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QUrl>

#include <memory>

namespace vezl::test {

inline QUrl pipWindowUrl() { return QUrl(QStringLiteral("qrc:/qt/qml/Vezl/Player/PiPWindow.qml")); }

struct PiPWindowSource {
    QQmlEngine engine;
    std::unique_ptr<QQmlComponent> window;

    PiPWindowSource()
    {
        VezlApp::prepareEngine(engine, QStringLiteral(":/icons"));
        window = std::make_unique<QQmlComponent>(&engine, pipWindowUrl());
    }
};

} // namespace vezl::test
