import QtQuick
import Vezl.UI

// One choice of a side panel: the check marker, the label on one line, its badges, and the
// rest of the row's width, all clickable.
Item {
    id: row
    property string label
    property var badges: []
    property bool active: false
    signal clicked()

    width: parent ? parent.width : implicitWidth
    implicitWidth: content.implicitWidth + 28
    implicitHeight: content.implicitHeight + 18

    Rectangle {
        anchors.fill: parent
        color: hover.hovered ? Brand.glassFill : "transparent"
    }
    Row {
        id: content
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 14
        anchors.rightMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8
        SymbolIcon {
            anchors.verticalCenter: parent.verticalCenter
            symbol: row.active ? "checkmark.circle.fill" : "circle"
            size: 13
            color: row.active ? Brand.red : Brand.inkSubtle
        }
        Text {
            id: labelText
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, content.width - 21 - badgeRow.width - (badgeRow.width > 0 ? 8 : 0))
            text: row.label
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            color: Brand.ink
            font.family: Brand.fontFamily
            font.weight: Font.Medium
            font.pixelSize: 13
        }
        Row {
            id: badgeRow
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            Repeater {
                model: row.badges
                delegate: Rectangle {
                    required property string modelData
                    width: badgeText.implicitWidth + 10
                    height: badgeText.implicitHeight + 4
                    radius: height / 2
                    color: Brand.glassFill
                    Text {
                        id: badgeText
                        anchors.centerIn: parent
                        text: parent.modelData
                        textFormat: Text.PlainText
                        color: Brand.inkMuted
                        font.family: Brand.fontFamily
                        font.pixelSize: 10
                    }
                }
            }
        }
    }
    HoverHandler {
        id: hover
        cursorShape: Qt.PointingHandCursor
    }
    MouseArea {
        anchors.fill: parent
        onClicked: row.clicked()
    }
}
