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

    Text {
        id: elapsed
        objectName: "elapsedTime"
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        width: 56
        horizontalAlignment: Text.AlignLeft
        text: PlayerFormat.timecodeOf(row.player.position)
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
        position: row.player.position
        duration: row.player.duration
        buffered: row.player.bufferedFraction
        onCommitted: (share) => row.seek(share)
    }
    Text {
        id: total
        objectName: "totalTime"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        width: 56
        horizontalAlignment: Text.AlignRight
        text: PlayerFormat.timecodeOf(row.player.duration)
        textFormat: Text.PlainText
        color: Brand.inkMuted
        font.family: Brand.fontFamily
        font.pixelSize: 12
    }
}
