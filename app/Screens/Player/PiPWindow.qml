import QtQuick
import QtQuick.Window
import Vezl.UI
import Vezl.Player

// The picture-in-picture panel: the running video, its text subtitles, and a bar with a close
// button that shows while the pointer is inside. Dragging moves the window; a click toggles
// play and pause. The controller opens and closes it (PiPController).
Window {
    id: panel
    required property PiPModel pipModel
    required property QtObject playerView

    objectName: "pipWindow"
    color: "black"
    title: "Vezl"
    width: 480
    height: 270
    minimumWidth: 320
    minimumHeight: 180
    // The panel keeps the video's 16:9 when it is resized.
    onWidthChanged: if (Math.abs(height - Math.round(width * 9 / 16)) > 1) height = Math.round(width * 9 / 16)

    Item {
        id: content
        anchors.fill: parent
        LayoutMirroring.enabled: false
        LayoutMirroring.childrenInherit: true

        BrisenVideoSurface {
            objectName: "pipVideo"
            anchors.fill: parent
            view: panel.playerView
        }

        Text {
            objectName: "pipSubtitle"
            visible: !(panel.pipModel ? panel.pipModel.subsOff : true) && text.length > 0
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 18
            width: parent.width - 40
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: (panel.pipModel ? panel.pipModel.activeText : "")
            textFormat: Text.PlainText
            color: "white"
            style: (panel.pipModel ? panel.pipModel.outline : false) ? Text.Outline : Text.Normal
            styleColor: "black"
            font.family: Brand.fontFamily
            font.pixelSize: Math.max(10, Math.round(38 * (panel.pipModel ? panel.pipModel.scale : 0.55) * panel.height / 1080 * 2))

            Rectangle {
                z: -1
                anchors.centerIn: parent
                width: parent.paintedWidth + 16
                height: parent.paintedHeight + 8
                radius: 4
                color: "black"
                opacity: (panel.pipModel ? panel.pipModel.boxOpacity : 0.42)
            }
        }

        HoverHandler { id: hover }
        TapHandler { onTapped: panel.pipModel.tap() }
        DragHandler {
            target: null
            onActiveChanged: if (active) panel.startSystemMove()
        }

        Item {
            objectName: "pipBar"
            anchors.fill: parent
            anchors.margins: 8
            opacity: hover.hovered ? 1 : 0
            visible: opacity > 0
            Behavior on opacity { NumberAnimation { duration: 150; easing.type: Easing.OutQuad } }

            Rectangle {
                objectName: "pipClose"
                width: 24
                height: 24
                radius: 12
                color: Qt.rgba(0, 0, 0, 0.55)
                anchors.left: parent.left
                anchors.top: parent.top
                SymbolIcon {
                    anchors.centerIn: parent
                    symbol: "xmark"
                    weight: 700
                    size: 11
                    color: "white"
                }
                MouseArea { anchors.fill: parent; onClicked: panel.pipModel.close() }
            }
            SymbolIcon {
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.margins: 6
                symbol: "pip.exit"
                weight: 700
                size: 11
                color: "white"
                opacity: 0.85
            }
        }
    }
}
