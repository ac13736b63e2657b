import QtQuick
import QtQuick.Controls.Basic
import Vezl.UI

// One keypad key, 76 by 60 points on glass: a digit, a symbol, or (neither) an empty slot.
// Keys never take the keyboard focus, which stays with the entry that listens for digits.
Button {
    id: key
    property string label: ""
    property string symbol: ""
    readonly property bool blank: label.length === 0 && symbol.length === 0

    implicitWidth: 76
    implicitHeight: 60
    padding: 0
    focusPolicy: Qt.NoFocus
    enabled: !blank
    hoverEnabled: true
    Accessible.name: symbol.length > 0 ? "حذف" : label

    contentItem: Item {
        Text {
            anchors.centerIn: parent
            visible: key.label.length > 0
            text: key.label
            textFormat: Text.PlainText
            color: Brand.ink
            font.family: Brand.fontFamily
            font.weight: Font.DemiBold
            font.pixelSize: 26
        }
        SymbolIcon {
            anchors.centerIn: parent
            visible: key.symbol.length > 0
            symbol: key.symbol
            size: 20
        }
    }
    background: Rectangle {
        visible: !key.blank
        radius: 14
        color: key.down ? Brand.glassStroke : Brand.glassFill
        border.color: Brand.glassStroke
        border.width: 1
    }

    HandCursor { enabled: !key.blank }
}
