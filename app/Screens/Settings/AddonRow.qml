import QtQuick
import QtQuick.Controls.Basic
import Vezl.UI

// One installed add-on: its name on one line and its kind under it, the switch and the remove
// button ("إزالة", no confirmation).
Item {
    id: row
    required property string addonId
    required property string name
    required property string kindLabel
    required property bool addonEnabled
    signal toggled(bool on)
    signal removeRequested()

    objectName: "addonRow_" + addonId
    height: texts.implicitHeight + 4

    Column {
        id: texts
        anchors.left: parent.left
        anchors.right: controls.left
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        Text {
            objectName: "addonName"
            width: parent.width
            text: row.name
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignLeft
            maximumLineCount: 1
            elide: Text.ElideRight
            color: Brand.ink
            font.family: Brand.fontFamily
            font.weight: Font.Medium
            font.pixelSize: 14
        }
        Text {
            objectName: "addonKind"
            width: parent.width
            horizontalAlignment: Text.AlignLeft
            text: row.kindLabel
            textFormat: Text.PlainText
            color: Brand.inkMuted
            font.family: Brand.fontFamily
            font.pixelSize: 12
        }
    }
    Row {
        id: controls
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: 10
        SettingsSwitch {
            objectName: "addonSwitch_" + row.addonId
            anchors.verticalCenter: parent.verticalCenter
            on: row.addonEnabled
            Accessible.name: row.name
            onToggled: (value) => row.toggled(value)
        }
        AbstractButton {
            id: remove
            objectName: "addonRemove_" + row.addonId
            anchors.verticalCenter: parent.verticalCenter
            width: 26
            height: 26
            focusPolicy: Qt.StrongFocus
            hoverEnabled: true
            onClicked: row.removeRequested()
            Keys.onReturnPressed: row.removeRequested()
            Accessible.name: "إزالة"
            ToolTip.visible: hovered
            ToolTip.text: "إزالة"
            ToolTip.delay: 600
            background: Rectangle {
                radius: 6
                color: "transparent"
                border.width: remove.visualFocus ? 2 : 0
                border.color: Brand.ink
            }
            contentItem: Item {
                SymbolIcon {
                    anchors.centerIn: parent
                    symbol: "trash"
                    size: 13
                    color: Brand.inkMuted
                }
            }
            HandCursor {}
        }
    }
}
