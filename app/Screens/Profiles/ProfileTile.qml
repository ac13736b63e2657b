import QtQuick
import QtQuick.Controls.Basic
import Vezl.UI

// One profile on the gate: a 148-point avatar (symbol on the profile's colour) and the name.
// In manage mode a pencil covers the avatar; otherwise a locked profile shows a lock badge in
// the bottom trailing corner. Hover lifts the avatar and brightens the name.
AbstractButton {
    id: tile
    property string profileName
    property string symbol
    property color avatarColor
    property bool locked: false
    property bool managing: false
    readonly property bool lit: hovered || visualFocus

    implicitWidth: 156
    implicitHeight: column.implicitHeight
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
    Accessible.name: profileName

    contentItem: Column {
        id: column
        spacing: 14

        Item {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 148
            height: 148
            scale: tile.lit ? 1.06 : 1
            Behavior on scale {
                NumberAnimation {
                    duration: Brand.springDuration
                    easing.type: Easing.OutBack
                    easing.overshoot: Brand.springOvershoot
                }
            }

            // The avatar's coloured shadow, stronger while hovered.
            GlowDisc {
                anchors.centerIn: parent
                anchors.verticalCenterOffset: 8
                diameter: 148
                blur: tile.lit ? 26 : 16
                color: Qt.rgba(tile.avatarColor.r, tile.avatarColor.g, tile.avatarColor.b, tile.lit ? 0.6 : 0.38)
            }
            Rectangle {
                anchors.fill: parent
                radius: width / 2
                color: tile.avatarColor
                border.width: tile.visualFocus ? 3 : 0
                border.color: Brand.ink
            }
            SymbolIcon {
                anchors.centerIn: parent
                symbol: tile.symbol
                size: 56
                color: "white"
            }
            Rectangle {
                objectName: "manageOverlay"
                anchors.fill: parent
                radius: width / 2
                visible: tile.managing
                color: Qt.rgba(0, 0, 0, 0.5)
                SymbolIcon {
                    anchors.centerIn: parent
                    symbol: "pencil"
                    size: 36
                    weight: 600
                    color: "white"
                }
            }
            Rectangle {
                objectName: "lockBadge"
                visible: !tile.managing && tile.locked
                anchors.bottom: parent.bottom
                anchors.right: parent.right
                anchors.margins: 4
                width: 30
                height: 30
                radius: 15
                color: Qt.rgba(0, 0, 0, 0.55)
                SymbolIcon {
                    anchors.centerIn: parent
                    symbol: "lock.fill"
                    size: 14
                    weight: 600
                    color: "white"
                }
            }
        }

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(implicitWidth, tile.width)
            text: tile.profileName
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            color: tile.lit ? Brand.ink : Brand.inkMuted
            font.family: Brand.fontFamily
            font.weight: Font.DemiBold
            font.pixelSize: 16
            Behavior on color { ColorAnimation { duration: Brand.springDuration / 2 } }
        }
    }
    background: Item {}
    HandCursor {}
}
