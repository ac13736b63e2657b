import QtQuick
import Vezl.UI

// The glass backing of controls: a 5 % white fill in the shape and a 1-point, 8 % white
// outline. Place it behind the content, filling the content's bounds. `interactive` is kept
// for the callers' sake and changes nothing.
Rectangle {
    property bool interactive: false
    // "capsule", "circle" or "rounded" (with `cornerRadius`).
    property string shape: "capsule"
    property real cornerRadius: 11

    color: Brand.glassFill
    border.color: Brand.glassStroke
    border.width: 1
    radius: shape === "rounded" ? cornerRadius : Math.min(width, height) / 2
}
