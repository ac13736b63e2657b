/*
 * Builds the backdrop from inline QML, compiled in the host's own engine and context, puts it
 * under the host, and returns the VideoOutput inside it through the output alias. The four black
 * rectangles cover only the bands around the picture: the top and bottom strips span the full
 * width, and the side strips span the picture's height. With no picture, the top strip covers
 * everything.
 */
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
Item {
    id: backdrop
    anchors.fill: parent
    property alias output: output
    // Black only where the picture is not (all of it while there is none): black under the
    // picture would be painted and covered again on every frame, and with software OpenGL
    // every pixel painted costs.
    readonly property bool showsPicture: output.implicitWidth > 0 && output.implicitHeight > 0
    readonly property rect picture: showsPicture ? output.contentRect : Qt.rect(0, 0, 0, 0)
    Rectangle {
        color: "black"
        width: backdrop.width
        height: backdrop.showsPicture ? Math.max(0, Math.ceil(backdrop.picture.y)) : backdrop.height
    }
    Rectangle {
        color: "black"
        visible: backdrop.showsPicture
        y: Math.floor(backdrop.picture.y + backdrop.picture.height)
        width: backdrop.width
        height: Math.max(0, backdrop.height - y)
    }
    Rectangle {
        color: "black"
        visible: backdrop.showsPicture
        y: backdrop.picture.y
        width: Math.max(0, Math.ceil(backdrop.picture.x))
        height: backdrop.picture.height
    }
    Rectangle {
        color: "black"
        visible: backdrop.showsPicture
        x: Math.floor(backdrop.picture.x + backdrop.picture.width)
        y: backdrop.picture.y
        width: Math.max(0, backdrop.width - x)
        height: backdrop.picture.height
    }
    VideoOutput { id: output; anchors.fill: parent; fillMode: VideoOutput.PreserveAspectFit }
}
)",
                      QUrl());
    // Created in the host's context, so names visible to the host also resolve inside the
    // backdrop.
    QObject* created = component.create(qmlContext(&host));
    auto* backdrop = qobject_cast<QQuickItem*>(created);
    if (!backdrop) {
        // A created object that is not an item is deleted here; on a QML error, created is null
        // and errorString holds the reason.
        delete created;
        error = component.errorString();
        return nullptr;
    }
    // Owned by the host from here on, as its child.
    backdrop->setParent(&host);
    // The QObject parent makes the host delete it, and the parent item puts it on screen and gives
    // anchors.fill its target.
    backdrop->setParentItem(&host);
    return backdrop->property("output").value<QQuickItem*>();
}

} // namespace brisen
