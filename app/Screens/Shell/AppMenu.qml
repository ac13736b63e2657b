import QtQuick
import QtQuick.Controls.Basic
import Vezl.UI

// A drop-down of the in-window menu, in the application's colours, right to left.
Menu {
    id: menu
    font.family: Brand.fontFamily
    font.pixelSize: 13
    background: Rectangle {
        implicitWidth: 230
        color: Brand.surfaceElev
        radius: 8
        border.color: Brand.glassStroke
    }
}
