import QtQuick
import Vezl.UI

// A live channel has no times or bar: a red "live" badge at the left.
Item {
    implicitHeight: badge.height

    Rectangle {
        id: badge
        objectName: "liveBadge"
        anchors.left: parent.left
        width: badgeRow.implicitWidth + 20
        height: badgeRow.implicitHeight + 10
        radius: height / 2
        color: Brand.red
        Row {
            id: badgeRow
            anchors.centerIn: parent
            spacing: 6
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: 6
                height: 6
                radius: 3
                color: "white"
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("مباشر")
                textFormat: Text.PlainText
                color: "white"
                font.family: Brand.fontFamily
                font.weight: Font.DemiBold
                font.pixelSize: 12
            }
        }
    }
}
