import QtQuick
import Vezl.UI

// A small read-only capsule on glass stating one fact (a rating, a year), with an optional
// symbol before the text. No action, no hover.
Item {
    id: pill
    property string text
    property string icon: ""

    implicitWidth: row.implicitWidth + 18
    implicitHeight: row.implicitHeight + 8

    Glass {
        anchors.fill: parent
        shape: "capsule"
        interactive: false
    }
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 4
        SymbolIcon {
            anchors.verticalCenter: parent.verticalCenter
            visible: pill.icon.length > 0
            symbol: pill.icon
            size: 10
            weight: 600
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: pill.text
            textFormat: Text.PlainText
            font.family: Brand.fontFamily
            font.weight: Font.Medium
            font.pixelSize: 12
            color: Brand.ink
        }
    }
}
