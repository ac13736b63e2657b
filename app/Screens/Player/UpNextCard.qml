import QtQuick
import Vezl.UI
import Vezl.Player

// Near the end of an episode: the next one over its still image (else the title's backdrop),
// with a play button counting down and a cancel button, at the bottom right. Right to left.
Item {
    id: card
    required property PlayerModel player
    readonly property upNextTarget next: player.nextEpisode

    LayoutMirroring.enabled: true
    LayoutMirroring.childrenInherit: true

    Rectangle {
        anchors.fill: parent
        color: Brand.surface
    }
    // Through the application's image loader; nothing is drawn until the picture is there.
    RemoteImageSurface {
        anchors.fill: parent
        url: PlayerFormat.imageOf(card.next.stillUrl ? card.next.stillUrl : card.player.backdrop)
        fill: true
    }
    Rectangle {
        anchors.fill: parent
        color: Brand.surface
        opacity: 0.78
    }
    Column {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 48
        anchors.bottomMargin: 48 + 60
        spacing: 18

        Text {
            anchors.left: parent.left
            text: "الحلقة التالية"
            textFormat: Text.PlainText
            color: Brand.inkMuted
            font.family: Brand.fontFamily
            font.weight: Font.Medium
            font.pixelSize: 15
        }
        Text {
            objectName: "upNextEpisodeLine"
            anchors.left: parent.left
            width: Math.min(parent.width, implicitWidth)
            text: PlayerFormat.episodeLineOf(card.next.season, card.next.episode,
                                             card.next.episodeName ? card.next.episodeName : "")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            color: Brand.ink
            font.family: Brand.fontFamily
            font.weight: Font.Bold
            font.pixelSize: 30
        }
        Row {
            anchors.left: parent.left
            spacing: 12
            VezlButton {
                objectName: "upNextPlayButton"
                focusPolicy: Qt.NoFocus
                kind: "primary"
                symbol: "play.fill"
                text: PlayerFormat.playTitleOf(card.player.upNextCountdown)
                onClicked: card.player.advanceToNextEpisode()
            }
            VezlButton {
                objectName: "upNextCancelButton"
                focusPolicy: Qt.NoFocus
                kind: "glass"
                symbol: "xmark"
                text: "إلغاء"
                onClicked: card.player.cancelUpNext()
            }
        }
    }
}
