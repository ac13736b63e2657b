import QtQuick
import QtQuick.Controls.Basic
import Vezl.UI

// One choice of the categories header: a capsule, red with a soft red glow while selected,
// glass otherwise; its label brightens while hovered.
AbstractButton {
    id: chip
    property bool selected: false

    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    leftPadding: 14
    rightPadding: 14
    topPadding: 7
    bottomPadding: 7
    font.family: Brand.fontFamily
    font.weight: Font.Medium
    font.pixelSize: 13
    Accessible.name: text
    Accessible.checked: selected
    Keys.onReturnPressed: chip.clicked()
    Keys.onEnterPressed: chip.clicked()

    contentItem: Text {
        text: chip.text
        textFormat: Text.PlainText
        font: chip.font
        color: chip.selected ? "white" : (chip.hovered ? Brand.ink : Brand.inkMuted)
        Behavior on color { ColorAnimation { duration: Brand.springDuration / 2 } }
    }

    background: Item {
        SoftShadow {
            anchors.fill: parent
            cornerRadius: height / 2
            blur: 8
            offsetY: 3
            color: chip.selected ? Brand.redGlowSoft : "transparent"
        }
        Rectangle {
            objectName: "chipFill"
            anchors.fill: parent
            radius: height / 2
            color: Brand.glassFill
            border.width: chip.selected ? 0 : 1
            border.color: Brand.glassStroke
            gradient: chip.selected ? selectedFill : null
        }
        Gradient {
            id: selectedFill
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: chip.mirrored ? Brand.redDeep : Brand.red }
            GradientStop { position: 1; color: chip.mirrored ? Brand.red : Brand.redDeep }
        }
        Rectangle {
            anchors.fill: parent
            radius: height / 2
            color: "transparent"
            visible: chip.visualFocus
            border.width: 2
            border.color: Brand.ink
        }
    }

    HandCursor {}
}
