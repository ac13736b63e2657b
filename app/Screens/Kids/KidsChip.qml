import QtQuick
import QtQuick.Controls.Basic
import Vezl.UI

// A category chip of the kids catalogue: white on the red gradient while it is the category
// shown, muted on glass otherwise.
AbstractButton {
    id: chip
    property bool selected: false

    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    leftPadding: 16
    rightPadding: 16
    topPadding: 8
    bottomPadding: 8
    font.family: Brand.fontFamily
    font.weight: Font.Medium
    font.pixelSize: 15
    Accessible.name: text
    Accessible.checked: selected
    Keys.onReturnPressed: chip.clicked()
    Keys.onEnterPressed: chip.clicked()

    contentItem: Text {
        text: chip.text
        textFormat: Text.PlainText
        font: chip.font
        color: chip.selected ? "white" : Brand.inkMuted
    }

    background: Rectangle {
        objectName: "chipFill"
        radius: height / 2
        color: Brand.glassFill
        border.width: chip.visualFocus ? 2 : 0
        border.color: Brand.ink
        gradient: chip.selected ? selectedFill : null
        Gradient {
            id: selectedFill
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: chip.mirrored ? Brand.redDeep : Brand.red }
            GradientStop { position: 1; color: chip.mirrored ? Brand.red : Brand.redDeep }
        }
    }

    HandCursor {}
}
