import QtQuick
import QtQuick.Shapes
import Vezl.UI

// A soft red glow behind a screen's content: a disc of `diameter` whose edge fades out over
// `blur` points, drawn as a radial gradient (no blur effect is needed).
Shape {
    id: glow
    property real diameter: 720
    property real blur: 170
    property color color: Brand.redGlowSoft
    readonly property real reach: diameter / 2 + blur

    width: 2 * reach
    height: 2 * reach
    Accessible.ignored: true

    ShapePath {
        strokeWidth: -1
        strokeColor: "transparent"
        fillGradient: RadialGradient {
            centerX: glow.reach; centerY: glow.reach; centerRadius: glow.reach
            focalX: glow.reach; focalY: glow.reach; focalRadius: 0
            GradientStop { position: 0; color: glow.color }
            GradientStop { position: (glow.diameter / 2 - glow.blur / 2) / glow.reach; color: glow.color }
            GradientStop {
                position: glow.diameter / 2 / glow.reach
                color: Qt.rgba(glow.color.r, glow.color.g, glow.color.b, glow.color.a / 2)
            }
            GradientStop { position: 1; color: "transparent" }
        }
        PathAngleArc {
            centerX: glow.reach; centerY: glow.reach
            radiusX: glow.reach; radiusY: glow.reach
            startAngle: 0; sweepAngle: 360
        }
    }
}
