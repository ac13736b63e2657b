import QtQuick
import QtQuick.Controls.Basic
import Vezl.UI

// Segments side by side at their ideal size, one per row of `options` (roles `value` and
// `label`), in the model's order. The segment whose value equals `selection` is highlighted; a
// value in none of the options highlights nothing. A click hands the segment's value to
// `chosen`; nothing is written here.
Rectangle {
    id: picker
    property alias options: segmentRepeater.model
    property string selection
    // Segment objectNames are this prefix followed by the option's value.
    property string namePrefix: "segment_"
    signal chosen(string value)

    implicitWidth: segments.implicitWidth + 4
    implicitHeight: 32
    radius: 9
    color: Brand.surface
    border.color: Brand.glassStroke
    border.width: 1

    Row {
        id: segments
        x: 2
        y: 2
        spacing: 2
        Repeater {
            id: segmentRepeater
            delegate: AbstractButton {
                id: segment
                required property string value
                required property string label
                readonly property bool selected: value === picker.selection
                objectName: picker.namePrefix + value
                height: picker.height - 4
                implicitWidth: labelText.implicitWidth + 28
                focusPolicy: Qt.StrongFocus
                hoverEnabled: true
                onClicked: picker.chosen(value)
                Keys.onReturnPressed: picker.chosen(value)
                Accessible.role: Accessible.RadioButton
                Accessible.name: label
                Accessible.checked: selected
                background: Rectangle {
                    radius: 7
                    color: segment.selected ? Brand.red : (segment.hovered ? Brand.glassFill : "transparent")
                    border.width: segment.visualFocus ? 2 : 0
                    border.color: Brand.ink
                    Behavior on color { ColorAnimation { duration: 150 } }
                }
                contentItem: Text {
                    id: labelText
                    text: segment.label
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    color: Brand.ink
                    font.family: Brand.fontFamily
                    font.weight: segment.selected ? Font.DemiBold : Font.Normal
                    font.pixelSize: 13
                }
                HandCursor {}
            }
        }
    }
}
