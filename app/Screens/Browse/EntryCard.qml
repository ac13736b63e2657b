import QtQuick
import QtQuick.Controls.Basic
import Vezl.UI

// A My List tile: the poster alone, 152 × 228, rounded; it grows and glows red while hovered.
// It does not react to clicks when the title has no TMDB id.
AbstractButton {
    id: card
    required property string posterUrl

    width: 152
    height: 228
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    Keys.onReturnPressed: card.clicked()
    Keys.onEnterPressed: card.clicked()

    contentItem: Item {
        scale: card.hovered ? 1.05 : 1
        Behavior on scale {
            NumberAnimation {
                duration: Brand.springDuration
                easing.type: Easing.OutBack
                easing.overshoot: Brand.springOvershoot
            }
        }
        SoftShadow {
            anchors.fill: parent
            cornerRadius: 12
            color: card.hovered ? Brand.redGlow : Qt.rgba(0, 0, 0, 0.5)
            blur: card.hovered ? 22 : 8
            offsetY: card.hovered ? 10 : 4
        }
        RemoteImage {
            objectName: "posterImage"
            anchors.fill: parent
            url: card.posterUrl
            contentMode: "fill"
            radius: 12
        }
        Rectangle {
            anchors.fill: parent
            radius: 12
            color: "transparent"
            border.width: card.visualFocus ? 2 : 1
            border.color: card.visualFocus ? Brand.ink : Brand.glassStroke
        }
    }
    background: null

    HandCursor {}
}
