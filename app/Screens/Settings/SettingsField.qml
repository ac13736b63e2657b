import QtQuick
import QtQuick.Controls.Basic
import Vezl.UI

// The settings screen's text field: plain, 14-point text on the screen surface inside a
// rounded hairline, inset 10 points.
TextField {
    id: field
    topPadding: 10
    bottomPadding: 10
    leftPadding: 10
    rightPadding: 10
    color: Brand.ink
    placeholderTextColor: Brand.inkSubtle
    selectByMouse: true
    font.family: Brand.fontFamily
    font.pixelSize: 14
    background: Rectangle {
        radius: 9
        color: Brand.surface
        border.width: field.activeFocus ? 2 : 1
        border.color: field.activeFocus ? Brand.red : Brand.glassStroke
    }
}
