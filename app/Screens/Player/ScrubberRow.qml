import QtQuick
import Vezl.UI
import Vezl.Player

// Elapsed time, the seek bar and the total time. During a drag the elapsed time keeps the
// playback's position; only the bar and its label show the dragged share.
Item {
    id: row
    required property PlayerModel player
    signal seek(real share)

    implicitHeight: 22

    // While the row is hidden (the chrome faded out) its times and bar keep still: the position
    // moves several times a second, and each move would draw the whole window again between two
    // pictures. Shown again, the row takes the playback's values before it is drawn.
    property real shownPosition: 0
    property real shownDuration: 0
    property real shownBuffered: 0
    Binding on shownPosition { when: row.visible; value: row.player.position; restoreMode: Binding.RestoreNone }
    Binding on shownDuration { when: row.visible; value: row.player.duration; restoreMode: Binding.RestoreNone }
    Binding on shownBuffered { when: row.visible; value: row.player.bufferedFraction; restoreMode: Binding.RestoreNone }

    Text {
        id: elapsed
        objectName: "elapsedTime"
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        width: 56
        horizontalAlignment: Text.AlignLeft
        text: PlayerFormat.timecodeOf(row.shownPosition)
        textFormat: Text.PlainText
        color: Brand.inkMuted
        font.family: Brand.fontFamily
        font.pixelSize: 12
    }
    Scrubber {
        id: scrubber
        objectName: "scrubber"
        anchors.left: elapsed.right
        anchors.right: total.left
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        height: 22
        position: row.shownPosition
        duration: row.shownDuration
        buffered: row.shownBuffered
        onCommitted: (share) => row.seek(share)
    }
    Text {
        id: total
        objectName: "totalTime"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        width: 56
        horizontalAlignment: Text.AlignRight
        text: PlayerFormat.timecodeOf(row.shownDuration)
        textFormat: Text.PlainText
        color: Brand.inkMuted
        font.family: Brand.fontFamily
        font.pixelSize: 12
    }
}
