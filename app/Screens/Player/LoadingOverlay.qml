import QtQuick
import QtQuick.Controls.Basic
import Vezl.UI
import Vezl.Player

// While sources are searched for and the video loads: the dimmed backdrop, a spinner and a
// status line. On an error: the error text as the player words it, in red, with the ways on
// (another source, retry, back). It takes clicks only while it shows an error. Right to left.
Rectangle {
    id: overlay
    required property PlayerModel player
    required property PlayerScreenModel screen
    readonly property bool failed: player.errorText.length > 0

    LayoutMirroring.enabled: true
    LayoutMirroring.childrenInherit: true
    color: Brand.surface

    // Through the application's image loader; nothing is drawn until the picture is there.
    RemoteImageSurface {
        anchors.fill: parent
        url: PlayerFormat.imageOf(overlay.player.backdrop)
        fill: true
    }
    Rectangle {
        anchors.fill: parent
        color: Brand.surface
        opacity: 0.72
    }
    // Clicks stop here only while the error and its buttons show.
    MouseArea {
        anchors.fill: parent
        enabled: overlay.failed
        hoverEnabled: false
    }
    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - 80, 720)
        spacing: 16

        Spinner {
            objectName: "loadingSpinner"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: !overlay.failed
            running: visible
            width: 48
            height: 48
        }
        Text {
            objectName: "loaderStatus"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: PlayerFormat.statusOf(overlay.player.errorText, overlay.player.started)
            textFormat: Text.PlainText
            color: overlay.failed ? "#ff453a" : Brand.inkMuted
            font.family: Brand.fontFamily
            font.weight: Font.Medium
            font.pixelSize: 16
        }
        Text {
            objectName: "loaderTitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            visible: text.length > 0
            text: overlay.player.displayTitle
            textFormat: Text.PlainText
            color: Brand.ink
            font.family: Brand.fontFamily
            font.weight: Font.Bold
            font.pixelSize: 24
        }
        Item {
            width: 1
            height: 8
            visible: overlay.failed
        }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: overlay.failed
            spacing: 12
            VezlButton {
                objectName: "nextSourceButton"
                visible: overlay.player.sources.count >= 2
                focusPolicy: Qt.NoFocus
                kind: "glass"
                symbol: "rectangle.stack"
                text: overlay.player.isLiveChannel ? "قناة أخرى" : "مصدر آخر"
                onClicked: overlay.player.tryNextSource()
            }
            VezlButton {
                objectName: "retryButton"
                focusPolicy: Qt.NoFocus
                kind: "glass"
                symbol: "arrow.clockwise"
                text: "إعادة المحاولة"
                onClicked: overlay.player.playSource(overlay.player.activeIndex, 0)
            }
            VezlButton {
                objectName: "errorBackButton"
                focusPolicy: Qt.NoFocus
                kind: "glass"
                symbol: "chevron.left"
                text: "رجوع"
                onClicked: overlay.screen.close()
            }
        }
    }
}
