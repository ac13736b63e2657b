import QtQuick
import QtQuick.Controls.Basic
import Vezl.UI

// A title with the current value's label at the trailing end, over a slider tinted red that
// keeps its minimum at the left in the right-to-left screen. Moving it hands each new value to
// `moved`; the owner writes the store, which moves the slider back through `value`.
Column {
    id: row
    property string title
    property string valueLabel
    property real value
    property real from: 0
    property real to: 1
    property real stepSize: 0.05
    property alias sliderName: slider.objectName
    property alias labelName: label.objectName
    signal moved(real value)

    width: parent ? parent.width : 0
    spacing: 6

    Item {
        width: parent.width
        height: Math.max(titleText.implicitHeight, label.implicitHeight)
        Text {
            id: titleText
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            text: row.title
            textFormat: Text.PlainText
            color: Brand.ink
            font.family: Brand.fontFamily
            font.weight: Font.Medium
            font.pixelSize: 14
        }
        Text {
            id: label
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: row.valueLabel
            textFormat: Text.PlainText
            color: Brand.inkMuted
            font.family: Brand.fontFamily
            font.pixelSize: 13
        }
    }
    Slider {
        id: slider
        width: parent.width
        LayoutMirroring.enabled: false
        LayoutMirroring.childrenInherit: true
        from: row.from
        to: row.to
        stepSize: row.stepSize
        snapMode: Slider.SnapAlways
        value: row.value
        focusPolicy: Qt.StrongFocus
        onMoved: row.moved(value)
        Accessible.name: row.title
        background: Rectangle {
            x: slider.leftPadding
            y: slider.topPadding + slider.availableHeight / 2 - height / 2
            width: slider.availableWidth
            height: 4
            radius: 2
            color: Brand.surfaceElevHigh
            Rectangle {
                width: slider.visualPosition * parent.width
                height: parent.height
                radius: 2
                color: Brand.red
            }
        }
        handle: Rectangle {
            x: slider.leftPadding + slider.visualPosition * (slider.availableWidth - width)
            y: slider.topPadding + slider.availableHeight / 2 - height / 2
            width: 18
            height: 18
            radius: 9
            color: Brand.ink
            border.color: slider.visualFocus ? Brand.red : "transparent"
            border.width: 2
        }
        HandCursor {}
    }
}
