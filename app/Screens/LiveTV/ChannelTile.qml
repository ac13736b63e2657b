import QtQuick
import Vezl.UI

// The card of one channel: its logo fitted in a rounded box (or its name when it has none), the
// name below. Hovered, the box grows a little, darkens under a play symbol and glows red; a
// favourite wears a red star in its top trailing corner. A click plays (`clicked`); a secondary
// click asks for the menu and plays nothing (a button would take it as a click too).
Item {
    id: tile
    required property string channelId
    required property string name
    required property string logoUrl
    property bool favorite: false
    readonly property bool hovered: pointer.hovered
    signal clicked()
    signal menuRequested()

    implicitHeight: box.height + 8 + caption.implicitHeight
    Accessible.role: Accessible.Button
    Accessible.name: name

    Column {
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 8
        Item {
            id: box
            objectName: "logoBox"
            width: tile.width
            height: 100
            scale: tile.hovered ? 1.04 : 1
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
                color: tile.hovered ? Brand.redGlowSoft : Qt.rgba(0, 0, 0, 0.4)
                blur: tile.hovered ? 16 : 6
                offsetY: 4
            }
            Rectangle {
                anchors.fill: parent
                radius: 12
                color: Brand.surfaceElev
            }
            RemoteImage {
                objectName: "channelLogo"
                anchors.fill: parent
                anchors.margins: 14
                visible: tile.logoUrl.length > 0
                url: tile.logoUrl
                contentMode: "fit"
            }
            Text {
                objectName: "logoName"
                anchors.fill: parent
                anchors.margins: 8
                visible: tile.logoUrl.length === 0
                text: tile.name
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                font.family: Brand.fontFamily
                font.weight: Font.Medium
                font.pixelSize: 12
                color: Brand.inkSubtle
            }
            Rectangle {
                objectName: "hoverShade"
                anchors.fill: parent
                radius: 12
                color: Qt.rgba(0, 0, 0, 0.25)
                visible: tile.hovered
                SymbolIcon {
                    anchors.centerIn: parent
                    // Asked of the icon provider only once shown: rails build many tiles.
                    symbol: tile.hovered ? "play.circle.fill" : ""
                    size: 30
                    color: "white"
                }
            }
            SymbolIcon {
                objectName: "favoriteStar"
                anchors.top: parent.top
                anchors.right: parent.right
                anchors.margins: 7
                visible: tile.favorite
                symbol: tile.favorite ? "star.fill" : ""
                size: 12
                color: Brand.red
            }
            Rectangle {
                anchors.fill: parent
                radius: 12
                color: "transparent"
                border.width: 1
                border.color: Brand.glassStroke
            }
        }
        Text {
            id: caption
            objectName: "channelName"
            width: tile.width
            text: tile.name
            textFormat: Text.PlainText
            maximumLineCount: 1
            elide: Text.ElideRight
            horizontalAlignment: Text.AlignLeft
            font.family: Brand.fontFamily
            font.weight: Font.Medium
            font.pixelSize: 12
            color: tile.hovered ? Brand.ink : Brand.inkMuted
        }
    }

    TapHandler {
        acceptedButtons: Qt.LeftButton
        onTapped: tile.clicked()
    }
    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: tile.menuRequested()
    }
    HoverHandler {
        id: pointer
        cursorShape: Qt.PointingHandCursor
    }
}
