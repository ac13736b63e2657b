import QtQuick
import Vezl.UI
import Vezl.Player

// In place of the picture while the video plays in the floating window.
Rectangle {
    id: placeholder
    required property PlayerModel player
    required property PlayerScreenModel screen

    color: Brand.surface

    Column {
        anchors.centerIn: parent
        spacing: 16
        SymbolIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            symbol: "pip.fill"
            size: 46
            color: Brand.inkSubtle
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "يعمل في نافذة عائمة"
            textFormat: Text.PlainText
            color: Brand.inkMuted
            font.family: Brand.fontFamily
            font.weight: Font.Medium
            font.pixelSize: 16
        }
        VezlButton {
            objectName: "pipReturnButton"
            anchors.horizontalCenter: parent.horizontalCenter
            focusPolicy: Qt.NoFocus
            kind: "glass"
            symbol: "pip.exit"
            text: "إرجاع"
            onClicked: placeholder.screen.togglePiP()
        }
    }
}
