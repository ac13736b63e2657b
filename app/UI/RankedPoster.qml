import QtQuick
import QtQuick.Controls.Basic
import Vezl.UI

// The tile of a ranked rail: the rank in large Western digits on the leading side, dark grey
// at its top turning red at its foot, overlapped 22 points by a 132 x 198 poster. Only the
// poster scales and glows while hovered (or while it is the keyboard's current tile).
AbstractButton {
    id: tile
    required property string title
    required property string posterUrl
    required property string rankText
    property bool highlighted: false
    readonly property bool lit: hovered || highlighted || visualFocus

    width: row.width
    height: 198
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    Accessible.name: rankText + " " + title
    Keys.onReturnPressed: tile.clicked()
    Keys.onEnterPressed: tile.clicked()
    background: null

    contentItem: Item {
        Row {
            id: row
            spacing: -22
            height: 198

            Item {
                id: number
                objectName: "rankNumber"
                width: base.implicitWidth
                height: base.implicitHeight
                y: row.height - height
                z: 0
                Text {
                    id: base
                    text: tile.rankText
                    textFormat: Text.PlainText
                    font.family: Brand.fontFamily
                    font.weight: Font.Bold
                    font.pixelSize: 108
                    color: Brand.surfaceElevHigh
                }
                // The red layer fades in from the top to the foot, in bands (no shader masks).
                Repeater {
                    model: 12
                    Item {
                        required property int index
                        y: number.height * index / 12
                        width: number.width
                        height: Math.ceil(number.height / 12)
                        clip: true
                        Text {
                            y: -parent.y
                            text: tile.rankText
                            textFormat: Text.PlainText
                            font: base.font
                            color: Brand.red
                            opacity: 0.9 * (index + 0.5) / 12
                        }
                    }
                }
            }
            Item {
                id: poster
                objectName: "rankPoster"
                width: 132
                height: 198
                z: 1
                scale: tile.lit ? 1.04 : 1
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
                    color: tile.lit ? Brand.redGlow : Qt.rgba(0, 0, 0, 0.5)
                    blur: tile.lit ? 22 : 8
                    offsetY: tile.lit ? 10 : 4
                }
                RemoteImage {
                    anchors.fill: parent
                    url: tile.posterUrl
                    contentMode: "fill"
                    radius: 12
                }
                Rectangle {
                    anchors.fill: parent
                    radius: 12
                    color: "transparent"
                    border.width: tile.visualFocus ? 2 : 1
                    border.color: tile.visualFocus ? Brand.ink : Brand.glassStroke
                }
            }
        }
    }

    HandCursor {}
}
