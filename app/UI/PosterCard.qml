import QtQuick
import QtQuick.Controls.Basic
import Vezl.UI

// The clickable poster tile of one catalogue title: `cardWidth` wide and half again as high,
// rounded, with its title on a dark strip and a red glow while hovered (or while it is the
// keyboard's current tile in a rail). Enter, Return and Space press it when it has the focus.
AbstractButton {
    id: card
    required property string title
    required property string posterUrl
    property real cardWidth: 152
    // The keyboard's current tile of a rail that has the focus.
    property bool highlighted: false
    readonly property bool lit: hovered || highlighted || visualFocus

    width: cardWidth
    height: cardWidth * 1.5
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    Accessible.name: title
    Keys.onReturnPressed: card.clicked()
    Keys.onEnterPressed: card.clicked()

    contentItem: Item {
        scale: card.lit ? 1.05 : 1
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
            color: card.lit ? Brand.redGlow : Qt.rgba(0, 0, 0, 0.5)
            blur: card.lit ? 24 : 8
            offsetY: card.lit ? 12 : 4
        }
        RemoteImage {
            objectName: "posterImage"
            anchors.fill: parent
            url: card.posterUrl
            contentMode: "fill"
            radius: 12
        }
        // The title strip is cut by the card's corners: round at the bottom, straight across at
        // its top. Its shape reaches 12 points above the strip, where the clip cuts it off.
        Item {
            objectName: "titleStrip"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: Math.min(parent.height, caption.implicitHeight)
            clip: true
            opacity: card.lit ? 1 : 0
            visible: opacity > 0
            Behavior on opacity { NumberAnimation { duration: Brand.springDuration / 2 } }
            Rectangle {
                id: stripShape
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: parent.height + 12
                radius: 12
                gradient: Gradient {
                    GradientStop { position: 0; color: "transparent" }
                    GradientStop { position: 12 / stripShape.height; color: "transparent" }
                    GradientStop { position: 1; color: Qt.rgba(0, 0, 0, 0.85) }
                }
            }
            Text {
                id: caption
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                padding: 8
                text: card.title
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                horizontalAlignment: Text.AlignLeft
                font.family: Brand.fontFamily
                font.weight: Font.Medium
                font.pixelSize: 13
                color: Brand.ink
            }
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
