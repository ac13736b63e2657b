import QtQuick
import Vezl.UI
import Vezl.Player

// The chrome's top line, left to right: back, the title and its second line, the subtitle
// notice, then the statistics, picture-in-picture and full-screen buttons at the right.
Item {
    id: bar
    required property PlayerModel player
    required property PlayerScreenModel screen

    implicitHeight: Math.max(left.implicitHeight, right.implicitHeight) + 16 + 28

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0; color: Qt.rgba(0, 0, 0, 0.65) }
            GradientStop { position: 1; color: "transparent" }
        }
    }
    Row {
        id: left
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.leftMargin: 20 + 66
        anchors.topMargin: 16
        spacing: 14

        PlayerIconButton {
            objectName: "closeButton"
            anchors.verticalCenter: parent.verticalCenter
            symbol: "chevron.left"
            help: "رجوع (esc)"
            onClicked: bar.screen.close()
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            Text {
                objectName: "playerTitle"
                visible: text.length > 0
                width: Math.min(implicitWidth, bar.width * 0.5)
                elide: Text.ElideRight
                maximumLineCount: 1
                text: bar.player.displayTitle
                textFormat: Text.PlainText
                color: Brand.ink
                style: Text.Raised
                styleColor: Qt.rgba(0, 0, 0, 0.6)
                font.family: Brand.fontFamily
                font.weight: Font.DemiBold
                font.pixelSize: 17
            }
            Text {
                objectName: "playerSubtitle"
                visible: text.length > 0
                text: bar.player.displaySubtitle
                textFormat: Text.PlainText
                color: Brand.inkMuted
                font.family: Brand.fontFamily
                font.pixelSize: 12
            }
        }
        Item {
            objectName: "subtitleMessage"
            anchors.verticalCenter: parent.verticalCenter
            width: message.implicitWidth + 24
            height: message.implicitHeight + 12
            opacity: bar.player.subMessage.length > 0 ? 1 : 0
            visible: opacity > 0
            Behavior on opacity { NumberAnimation { duration: 180; easing.type: Easing.OutQuad } }
            // Readable over any picture, a white one included.
            Rectangle {
                anchors.fill: parent
                radius: height / 2
                color: Brand.overlayScrim
            }
            Glass {
                anchors.fill: parent
                shape: "capsule"
            }
            Text {
                id: message
                anchors.centerIn: parent
                text: bar.player.subMessage
                textFormat: Text.PlainText
                color: Brand.ink
                font.family: Brand.fontFamily
                font.weight: Font.Medium
                font.pixelSize: 12
            }
        }
    }
    Row {
        id: right
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.rightMargin: 20
        anchors.topMargin: 16
        spacing: 14

        PlayerIconButton {
            objectName: "statsButton"
            symbol: "waveform.path.ecg"
            help: "معلومات التشغيل"
            active: bar.screen.activePanel === PlayerScreenModel.Stats
            onClicked: bar.screen.togglePanel(PlayerScreenModel.Stats)
        }
        PlayerIconButton {
            objectName: "pipButton"
            symbol: "pip.enter"
            help: "نافذة عائمة (p)"
            active: bar.player.pipActive
            onClicked: bar.screen.togglePiP()
        }
        PlayerIconButton {
            objectName: "fullScreenButton"
            symbol: "arrow.up.left.and.arrow.down.right"
            help: "ملء الشاشة (f)"
            onClicked: bar.screen.fullScreenToggleRequested()
        }
    }
}
