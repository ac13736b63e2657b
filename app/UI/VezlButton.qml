import QtQuick
import Vezl.UI
import QtQuick.Controls.Basic

// The application's standard button: a symbol and a title, on the red gradient ("primary",
// white label, brightening and gaining a red glow while hovered) or on glass ("glass",
// `Brand.ink` label, no shadow). Reached with Tab; Enter, Return and Space press it.
Button {
    id: control
    property string symbol: ""
    property string kind: "primary"
    readonly property bool primary: kind === "primary"

    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    leftPadding: 20
    rightPadding: 20
    topPadding: 11
    bottomPadding: 11
    opacity: enabled ? 1 : 0.45
    font.family: Brand.fontFamily
    font.pixelSize: 15
    font.weight: Font.DemiBold

    Keys.onReturnPressed: control.clicked()
    Keys.onEnterPressed: control.clicked()

    contentItem: Row {
        spacing: 8
        // The symbol leads: a mirrored button mirrors this row itself (it inherits the
        // mirroring), so the symbol then sits at the right. Reversing the direction here as well
        // would put it back at the left.
        layoutDirection: Qt.LeftToRight
        SymbolIcon {
            anchors.verticalCenter: parent.verticalCenter
            symbol: control.symbol
            visible: control.symbol.length > 0
            size: 14
            weight: 700
            color: control.primary ? "white" : Brand.ink
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: control.text
            textFormat: Text.PlainText
            font: control.font
            color: control.primary ? "white" : Brand.ink
        }
    }

    background: Item {
        implicitHeight: 38
        SoftShadow {
            anchors.fill: parent
            visible: control.primary
            cornerRadius: 11
            blur: 16
            offsetY: 6
            color: Qt.rgba(Brand.redGlow.r, Brand.redGlow.g, Brand.redGlow.b,
                           control.primary && control.hovered ? Brand.redGlow.a : 0)
            Behavior on color { ColorAnimation { duration: Brand.springDuration / 2 } }
        }
        Rectangle {
            objectName: "primaryFill"
            anchors.fill: parent
            visible: control.primary
            radius: 11
            opacity: control.hovered ? 1.0 : 0.92
            Behavior on opacity { NumberAnimation { duration: Brand.springDuration / 2 } }
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: control.mirrored ? Brand.redDeep : Brand.red }
                GradientStop { position: 1; color: control.mirrored ? Brand.red : Brand.redDeep }
            }
        }
        Glass {
            anchors.fill: parent
            visible: !control.primary
            shape: "rounded"
            cornerRadius: 11
            interactive: true
        }
        Rectangle {
            anchors.fill: parent
            radius: 11
            color: "transparent"
            border.width: control.visualFocus ? 2 : 0
            border.color: Brand.ink
        }
    }

    HandCursor {}
}
