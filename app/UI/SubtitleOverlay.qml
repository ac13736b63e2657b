// The text subtitle overlay: the active cues in a box at the bottom of the area it fills, white
// semibold text over soft black shadows, with the outline ring and the box as the user's style
// asks. Input passes through to the video below. Outside text is shown as plain text.
import QtQuick
import Vezl.UI

Item {
    id: root

    property var cues
    property real positionMs: 0
    property real textScale: 1
    property real offsetMs: 0
    property real bottomInset: 0
    property real boxOpacity: 0
    property bool outline: false
    property bool raised: false
    property real baseFontSize: 30
    property real horizontalInset: 0

    enabled: false

    SubtitleOverlayModel {
        id: overlay
        cues: root.cues
        positionMs: root.positionMs
        textScale: root.textScale
        offsetMs: root.offsetMs
        bottomInset: root.bottomInset
        boxOpacity: root.boxOpacity
        outline: root.outline
        raised: root.raised
        baseFontSize: root.baseFontSize
        horizontalInset: root.horizontalInset
    }

    FontMetrics {
        id: metrics
        font: label.font
    }

    Item {
        id: box
        objectName: "subtitleBox"

        readonly property real textRoom: Math.max(0, root.width - 2 * (overlay.horizontalInset + overlay.horizontalPadding))

        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: overlay.bottomMargin
        width: Math.min(label.implicitWidth, textRoom) + 2 * overlay.horizontalPadding
        height: label.height + 2 * overlay.verticalPadding
        opacity: overlay.hasText ? 1 : 0
        visible: opacity > 0

        Behavior on opacity {
            NumberAnimation {
                duration: overlay.fadeMs
                easing.type: Easing.Linear
            }
        }

        Rectangle {
            anchors.fill: parent
            visible: overlay.drawsBox
            radius: overlay.cornerRadius
            color: "black"
            opacity: overlay.boxOpacity
        }

        Repeater {
            model: overlay.textLayers

            Text {
                required property real dx
                required property real dy
                required property real alpha

                x: label.x + dx
                y: label.y + dy
                width: label.width
                text: label.text
                textFormat: Text.PlainText
                font: label.font
                wrapMode: label.wrapMode
                horizontalAlignment: label.horizontalAlignment
                lineHeightMode: label.lineHeightMode
                lineHeight: label.lineHeight
                color: "black"
                opacity: alpha
            }
        }

        Text {
            id: label
            objectName: "subtitleText"

            x: overlay.horizontalPadding
            y: overlay.verticalPadding
            width: Math.min(implicitWidth, box.textRoom)
            text: overlay.shownText
            textFormat: Text.PlainText
            font.family: Brand.fontFamily
            font.pixelSize: Math.max(1, overlay.fontSize)
            font.weight: Font.DemiBold
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            lineHeightMode: Text.FixedHeight
            lineHeight: metrics.height + overlay.lineSpacing
            color: "white"
        }
    }
}
