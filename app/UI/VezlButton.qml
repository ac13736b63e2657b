import QtQuick
import Vezl.UI
import QtQuick.Controls.Basic

// The application's standard button: a symbol and a title, filled with the red gradient
// ("primary") or on glass ("glass"). Reached with Tab; Enter, Return and Space press it.
Button {
    id: control
    property string symbol: ""
    property string kind: "primary"

    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    padding: 10
    leftPadding: 18
    rightPadding: 18
    opacity: enabled ? 1 : 0.45
    font.family: Brand.fontFamily
    font.pixelSize: 14
    font.weight: Font.DemiBold

    Keys.onReturnPressed: control.clicked()
    Keys.onEnterPressed: control.clicked()

    contentItem: Row {
        spacing: 7
        // The symbol leads: a mirrored button mirrors this row itself (it inherits the
        // mirroring), so the symbol then sits at the right. Reversing the direction here as well
        // would put it back at the left.
        layoutDirection: Qt.LeftToRight
        SymbolIcon {
            anchors.verticalCenter: parent.verticalCenter
            symbol: control.symbol
            visible: control.symbol.length > 0
            size: 14
            weight: 600
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: control.text
            textFormat: Text.PlainText
            font: control.font
            color: Brand.ink
        }
    }

    background: Item {
        implicitHeight: 38
        Rectangle {
            anchors.fill: parent
            visible: control.kind === "primary"
            radius: 11
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: control.mirrored ? Brand.redDeep : Brand.red }
                GradientStop { position: 1; color: control.mirrored ? Brand.red : Brand.redDeep }
            }
        }
        Glass {
            anchors.fill: parent
            visible: control.kind !== "primary"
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
