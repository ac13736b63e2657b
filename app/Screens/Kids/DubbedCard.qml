import QtQuick
import QtQuick.Controls.Basic
import Vezl.UI

// One tile of the kids grids: the poster (152 by 214, rounded, outlined) with the title under
// it; hovered (or focused from the keyboard) it grows a little and glows red.
AbstractButton {
    id: card
    required property string title
    required property string posterUrl
    readonly property bool lit: hovered || visualFocus

    width: 152
    height: poster.height + 8 + caption.height
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    Accessible.name: title
    Keys.onReturnPressed: card.clicked()
    Keys.onEnterPressed: card.clicked()
    background: null

    contentItem: Item {
        Item {
            id: poster
            objectName: "dubbedCardPoster"
            width: 152
            height: 214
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
                blur: card.lit ? 22 : 8
                offsetY: card.lit ? 10 : 4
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
        Text {
            id: caption
            objectName: "dubbedCardTitle"
            y: poster.height + 8
            width: 152
            text: card.title
            textFormat: Text.PlainText
            maximumLineCount: 1
            elide: Text.ElideRight
            horizontalAlignment: Text.AlignLeft
            font.family: Brand.fontFamily
            font.weight: Font.Medium
            font.pixelSize: 13
            color: Brand.ink
        }
    }

    HandCursor {}
}
