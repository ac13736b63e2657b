import QtQuick
import QtQuick.Controls.Basic
import Vezl.UI

// A picture from a web address filling the frame its caller gives it: a small spinner on the
// elevated surface while it loads, the picture when it arrives, and the "film" placeholder for
// no address, a malformed or refused one, or a failed load. `radius` rounds the picture and its
// backing alike; `contentMode` is "fill" (cropped to the frame) or "fit", a fitted picture sitting
// across the frame as `alignment` says (Qt.AlignLeft, Qt.AlignHCenter or Qt.AlignRight).
Item {
    id: image
    property string url
    property string contentMode: "fill"
    property real radius: 0
    property int alignment: Qt.AlignHCenter
    readonly property int phase: surface.phase

    Rectangle {
        anchors.fill: parent
        radius: image.radius
        color: Brand.surfaceElev
        visible: surface.phase !== RemoteImageSurface.Ready
    }
    RemoteImageSurface {
        id: surface
        objectName: "remoteImageSurface"
        anchors.fill: parent
        url: image.url
        fill: image.contentMode === "fill"
        radius: image.radius
        alignment: image.alignment
    }
    Spinner {
        anchors.centerIn: parent
        width: 22
        height: 22
        visible: surface.phase === RemoteImageSurface.Loading
        running: visible
    }
    SymbolIcon {
        anchors.centerIn: parent
        symbol: "film"
        size: 22
        color: Brand.inkSubtle
        visible: surface.phase === RemoteImageSurface.None || surface.phase === RemoteImageSurface.Failed
    }
}
