import QtQuick

import Vezl.UI

// The symbol that pops up in the middle of the picture when playback is toggled: it grows in
// from 0.7 and fades in, and when it goes it grows to 1.15 and fades out. Every flash is new,
// even of the same symbol. Takes no clicks.
Item {
    id: flash
    required property string icon
    required property int flashId

    property string shown
    property int shownId: -1
    implicitWidth: 96
    implicitHeight: 96

    // The symbol and the number change together; whichever arrives first, each flash enters once.
    function refresh() {
        if (flash.icon.length === 0) {
            if (flash.shownId !== -1) leave.restart()
            flash.shownId = -1
            return
        }
        flash.shown = flash.icon
        if (flash.flashId === flash.shownId) return
        flash.shownId = flash.flashId
        leave.stop()
        enter.restart()
    }
    onFlashIdChanged: refresh()
    onIconChanged: refresh()

    Rectangle {
        id: disc
        objectName: "centerFlash"
        anchors.centerIn: parent
        width: 96
        height: 96
        radius: 48
        color: Qt.rgba(0, 0, 0, 0.45)
        opacity: 0
        visible: opacity > 0
        SymbolIcon {
            anchors.centerIn: parent
            symbol: flash.shown
            size: 44
            weight: 700
            color: "white"
        }
    }
    ParallelAnimation {
        id: enter
        NumberAnimation { target: disc; property: "opacity"; from: 0; to: 1; duration: 150; easing.type: Easing.OutQuad }
        NumberAnimation { target: disc; property: "scale"; from: 0.7; to: 1; duration: 150; easing.type: Easing.OutQuad }
    }
    ParallelAnimation {
        id: leave
        NumberAnimation { target: disc; property: "opacity"; to: 0; duration: 250; easing.type: Easing.InQuad }
        NumberAnimation { target: disc; property: "scale"; to: 1.15; duration: 250; easing.type: Easing.InQuad }
    }
}
