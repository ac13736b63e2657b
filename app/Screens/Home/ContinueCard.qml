import QtQuick
import QtQuick.Controls.Basic
import Vezl.UI

// One card of the continue-watching rail: the still with a play symbol and the progress bar
// (always left to right), the title under it. Hover grows it and lights it red.
AbstractButton {
    id: card
    required property string title
    required property string imageUrl
    required property real fraction
    property bool highlighted: false
    readonly property bool lit: hovered || highlighted || visualFocus
    // At `x`, `y` in the card's own coordinates: where the pointer was.
    signal menuRequested(real x, real y)

    width: 248
    height: 140 + (title.length > 0 ? caption.implicitHeight : 0)
    hoverEnabled: true
    focusPolicy: Qt.NoFocus
    Accessible.name: title
    background: null

    // The secondary button opens the menu and nothing else: the button under it would count
    // any button's click as its own and resume the title behind the menu.
    MouseArea {
        z: 1
        anchors.fill: parent
        acceptedButtons: Qt.RightButton
        onClicked: (mouse) => card.menuRequested(mouse.x, mouse.y)
    }

    contentItem: Item {
        scale: card.lit ? 1.04 : 1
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
            blur: card.lit ? 22 : 8
            offsetY: card.lit ? 10 : 4
        }
        Item {
            id: still
            width: 248
            height: 140
            // Only the card's top corners are round: the picture runs on below the clip.
            clip: true
            RemoteImage {
                objectName: "stillImage"
                width: 248
                height: 140 + (card.title.length > 0 ? 12 : 0)
                url: card.imageUrl
                contentMode: "fill"
                radius: 12
            }
            SymbolIcon {
                anchors.centerIn: parent
                symbol: "play.circle.fill"
                size: 34
                color: "white"
                opacity: card.lit ? 1 : 0.85
            }
            Item {
                objectName: "progressBar"
                anchors.bottom: parent.bottom
                width: parent.width
                height: 3
                // Progress reads left to right in every language.
                LayoutMirroring.enabled: false
                LayoutMirroring.childrenInherit: true
                Rectangle {
                    anchors.fill: parent
                    color: Qt.rgba(1, 1, 1, 0.25)
                }
                Rectangle {
                    objectName: "progressFill"
                    anchors.left: parent.left
                    anchors.top: parent.top
                    anchors.bottom: parent.bottom
                    width: parent.width * card.fraction
                    color: Brand.red
                }
            }
        }
        Text {
            id: caption
            anchors.top: still.bottom
            width: 248
            visible: card.title.length > 0
            topPadding: 8
            text: card.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            horizontalAlignment: Text.AlignLeft
            font.family: Brand.fontFamily
            font.weight: Font.Medium
            font.pixelSize: 13
            color: Brand.ink
        }
        Rectangle {
            anchors.fill: parent
            radius: 12
            color: "transparent"
            border.width: card.visualFocus ? 2 : 1
            border.color: card.visualFocus ? Brand.ink : Brand.glassStroke
        }
    }

    HandCursor {}
}
