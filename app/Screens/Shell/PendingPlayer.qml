import QtQuick
import QtQuick.Controls.Basic
import Vezl.UI

// The player's layer until the player screen lands: what is to be played, shown as plain
// text, and the way back (the close button or Escape).
Rectangle {
    id: player
    required property var app
    signal closeRequested()

    objectName: "pendingPlayer"
    color: "black"
    focus: true
    Keys.onEscapePressed: player.closeRequested()
    Component.onCompleted: forceActiveFocus()

    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - 80, 900)
        spacing: 18

        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "المشغّل"
            textFormat: Text.PlainText
            color: Brand.inkMuted
            font.family: Brand.fontFamily
            font.pixelSize: 15
        }
        Text {
            objectName: "playbackSource"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: player.app.playbackSource
            textFormat: Text.PlainText
            wrapMode: Text.WrapAnywhere
            color: Brand.ink
            font.family: Brand.fontFamily
            font.pixelSize: 18
        }
        VezlButton {
            objectName: "closePlayerButton"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "إغلاق"
            symbol: "xmark"
            kind: "glass"
            onClicked: player.closeRequested()
        }
    }
}
