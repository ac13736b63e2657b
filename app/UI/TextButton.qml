import QtQuick
import QtQuick.Controls.Basic
import Vezl.UI

// A plain text button (the sheets' cancel): muted text, a focus ring when reached with Tab,
// Return and Enter press it.
Button {
    id: control
    property color textColor: Brand.inkMuted

    flat: true
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    font.family: Brand.fontFamily
    font.weight: Font.Medium
    font.pixelSize: 14
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
    contentItem: Text {
        text: control.text
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        color: control.textColor
        font: control.font
    }
    background: Rectangle {
        color: "transparent"
        radius: 8
        border.width: control.visualFocus ? 2 : 0
        border.color: Brand.ink
    }
    HandCursor {}
}
