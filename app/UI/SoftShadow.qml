import QtQuick
import Vezl.UI

// A soft drop shadow behind a rounded shape, drawn as stacked translucent rounded rectangles
// (no GPU effect): `color` at its full strength under the shape, fading out over `blur` points,
// moved `offsetY` down. Place it as a sibling under the shape, filling the shape's bounds.
Item {
    id: shadow
    property color color: Qt.rgba(0, 0, 0, 0.5)
    property real blur: 8
    property real offsetY: 4
    property real cornerRadius: 12
    readonly property int layers: 6

    Repeater {
        model: shadow.layers
        Rectangle {
            required property int index
            readonly property real spread: shadow.blur * (index + 1) / shadow.layers - shadow.blur / 2
            x: -spread
            y: -spread + shadow.offsetY
            width: shadow.width + 2 * spread
            height: shadow.height + 2 * spread
            radius: Math.max(0, shadow.cornerRadius + spread)
            color: Qt.rgba(shadow.color.r, shadow.color.g, shadow.color.b, shadow.color.a / shadow.layers)
            antialiasing: true
        }
    }
}
