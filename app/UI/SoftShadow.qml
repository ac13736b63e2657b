import QtQuick
import Vezl.UI

// A soft drop shadow behind a rounded shape: `color` at its full strength under the shape,
// fading out over `blur` points, moved `offsetY` down; stacked translucent rounded rectangles
// (no GPU effect), painted once into one picture. Place it as a sibling under the shape,
// filling the shape's bounds.
SoftShadowSurface {
    layers: 6
}
