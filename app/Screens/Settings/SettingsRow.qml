import QtQuick
import Vezl.UI

// A labelled row: the title on the leading side, the control on the trailing side.
Item {
    id: row
    property string title
    default property alias control: slot.data

    width: parent ? parent.width : 0
    implicitHeight: Math.max(label.implicitHeight, slot.childrenRect.height)

    Text {
        id: label
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        text: row.title
        textFormat: Text.PlainText
        color: Brand.ink
        font.family: Brand.fontFamily
        font.weight: Font.Medium
        font.pixelSize: 14
    }
    Item {
        id: slot
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        width: childrenRect.width
        height: childrenRect.height
    }
}
