#include "engine/View/VideoBackdrop.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

namespace brisen {

QQuickItem* makeVideoBackdrop(QQuickItem& host, QString& error)
{
    QQmlEngine* engine = qmlEngine(&host);
    if (!engine) {
        error = QStringLiteral("the item is not in a QML engine");
        return nullptr;
    }
    QQmlComponent component(engine);
    component.setData(R"(
import QtQuick
import QtMultimedia
Rectangle {
    anchors.fill: parent
    color: "black"
    property alias output: output
    VideoOutput { id: output; anchors.fill: parent; fillMode: VideoOutput.PreserveAspectFit }
}
)",
                      QUrl());
    QObject* created = component.create(qmlContext(&host));
    auto* backdrop = qobject_cast<QQuickItem*>(created);
    if (!backdrop) {
        delete created;
        error = component.errorString();
        return nullptr;
    }
    // Owned by the host from here on, as its child.
    backdrop->setParent(&host);
    backdrop->setParentItem(&host);
    return backdrop->property("output").value<QQuickItem*>();
}

} // namespace brisen
