import QtQuick
import Vezl.UI
import Vezl.Player

// The seek bar: track, buffered and played bars, and while the pointer is over it or a drag
// runs, a knob on the played edge and the time under the pointer. A press starts a drag (a
// plain click counts); the share is sought when it ends. Left to right.
Item {
    id: bar
    property alias position: scrub.position
    property alias duration: scrub.duration
    property alias buffered: scrub.buffered
    readonly property alias model: scrub
    signal committed(real share)

    implicitHeight: 22

    ScrubberModel {
        id: scrub
        width: bar.width
        onCommitted: (share) => bar.committed(share)
    }

    Rectangle {
        objectName: "scrubberTrack"
        anchors.verticalCenter: parent.verticalCenter
        width: parent.width
        height: scrub.barHeight
        radius: height / 2
        color: Qt.rgba(1, 1, 1, 0.16)
        Behavior on height { NumberAnimation { duration: 120; easing.type: Easing.OutQuad } }
    }
    Rectangle {
        anchors.verticalCenter: parent.verticalCenter
        width: scrub.bufferedWidth
        height: scrub.barHeight
        radius: height / 2
        color: Qt.rgba(1, 1, 1, 0.28)
        Behavior on height { NumberAnimation { duration: 120; easing.type: Easing.OutQuad } }
    }
    Rectangle {
        objectName: "scrubberPlayed"
        anchors.verticalCenter: parent.verticalCenter
        width: scrub.playedWidth
        height: scrub.barHeight
        radius: height / 2
        color: Brand.red
        Behavior on height { NumberAnimation { duration: 120; easing.type: Easing.OutQuad } }
    }
    Rectangle {
        objectName: "scrubberKnob"
        x: scrub.knobX
        anchors.verticalCenter: parent.verticalCenter
        width: 13
        height: width
        radius: width / 2
        color: "white"
        border.color: Qt.rgba(0, 0, 0, 0.25)
        border.width: 1
        opacity: scrub.active ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 120; easing.type: Easing.OutQuad } }
    }
    Rectangle {
        objectName: "scrubberLabel"
        x: scrub.labelX
        y: (bar.height - height) / 2 - 26
        width: label.implicitWidth + 16
        height: label.implicitHeight + 8
        radius: height / 2
        color: Qt.rgba(0, 0, 0, 0.75)
        opacity: scrub.active ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 120; easing.type: Easing.OutQuad } }
        Text {
            id: label
            anchors.centerIn: parent
            text: scrub.labelText
            textFormat: Text.PlainText
            wrapMode: Text.NoWrap
            color: Brand.ink
            font.family: Brand.fontFamily
            font.weight: Font.Medium
            font.pixelSize: 11
        }
    }

    MouseArea {
        objectName: "scrubberArea"
        anchors.fill: parent
        hoverEnabled: true
        preventStealing: true
        cursorShape: Qt.PointingHandCursor
        onPositionChanged: (mouse) => pressed ? scrub.drag(mouse.x) : scrub.hover(mouse.x)
        onPressed: (mouse) => scrub.press(mouse.x)
        onReleased: (mouse) => scrub.release(mouse.x)
        onExited: scrub.leave()
        onEntered: scrub.hover(mouseX)
    }
}
