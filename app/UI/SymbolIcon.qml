import QtQuick
import Vezl.UI

// A symbol drawn from the icon table, tinted. Symbols are never mirrored.
Image {
    id: icon
    property string symbol
    property int weight: 400
    property color color: Brand.ink
    property real size: 16

    width: size
    height: size
    sourceSize: Qt.size(Math.ceil(size * 2), Math.ceil(size * 2))
    fillMode: Image.PreserveAspectFit
    smooth: true
    mirror: false
    source: symbol.length > 0
            ? "image://icon/" + symbol + "?w=" + weight + "&c=" + String(icon.color).substring(1)
            : ""
    Accessible.ignored: true
}
