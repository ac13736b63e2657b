import QtQuick
import QtQuick.Controls.Basic
import Vezl.UI

// An item of the in-window menu, with its shortcut shown at the trailing edge.
MenuItem {
    id: item
    property string hint: ""
    contentItem: Item {
        LayoutMirroring.enabled: true
        LayoutMirroring.childrenInherit: true
        implicitHeight: 22
        implicitWidth: label.implicitWidth + shortcut.implicitWidth + 30
        Text {
            id: label
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            text: item.text
            textFormat: Text.PlainText
            font: item.font
            color: item.enabled ? Brand.ink : Brand.inkSubtle
        }
        Text {
            id: shortcut
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: item.hint
            textFormat: Text.PlainText
            font: item.font
            color: Brand.inkSubtle
        }
    }
    background: Rectangle {
        implicitWidth: 220
        color: item.highlighted ? Brand.surfaceElevHigh : "transparent"
        radius: 4
    }
}
