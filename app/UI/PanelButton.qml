import QtQuick
import QtQuick.Controls.Basic
import Vezl.UI

// A full-width plain button on glass (the editor's change-code and delete buttons).
Button {
    id: control
    property color textColor: Brand.ink

    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    topPadding: 11
    bottomPadding: 11
    font.family: Brand.fontFamily
    font.weight: Font.DemiBold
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
        radius: 11
        color: control.down ? Brand.glassStroke : Brand.glassFill
        border.width: control.visualFocus ? 2 : 0
        border.color: Brand.ink
    }
    HandCursor {}
}
