// The picture subtitle overlay: each active picture cue stretched to its rectangle in the area
// the overlay fills. No shadow, outline, box or animation; input passes through.
import QtQuick
import Vezl.UI

Item {
    id: root

    property var cues
    property real positionMs: 0
    property real offsetMs: 0

    enabled: false

    BitmapSubtitleOverlayModel {
        id: overlay
        cues: root.cues
        positionMs: root.positionMs
        offsetMs: root.offsetMs
        size: Qt.size(root.width, root.height)
    }

    Repeater {
        model: overlay.activeFrames

        SubtitleImage {
            required image
            required property rect frame

            x: frame.x
            y: frame.y
            width: frame.width
            height: frame.height
        }
    }
}
