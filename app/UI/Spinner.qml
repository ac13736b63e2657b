import QtQuick
import Vezl.UI

// A busy spinner: a ring of dots, the lit one stepping round with a short trail while `running`
// and shown (see SpinnerClock: a few steps a second, on the main thread).
Item {
    id: spinner
    property bool running: true
    property color color: Brand.inkMuted
    readonly property int dotCount: 10
    readonly property real ring: Math.min(width, height) * 0.8

    implicitWidth: 48
    implicitHeight: 48

    SpinnerClock {
        id: clock
        running: spinner.running && spinner.visible
    }

    Repeater {
        model: spinner.dotCount
        Rectangle {
            required property int index
            readonly property real angle: 2 * Math.PI * index / spinner.dotCount
            // Steps since the lit dot passed this one.
            readonly property int age: ((clock.step - index) % spinner.dotCount + spinner.dotCount) % spinner.dotCount

            width: Math.max(2, spinner.ring / 6)
            height: width
            radius: width / 2
            x: (spinner.width - width) / 2 + (spinner.ring - width) / 2 * Math.sin(angle)
            y: (spinner.height - height) / 2 - (spinner.ring - height) / 2 * Math.cos(angle)
            color: spinner.color
            opacity: spinner.running ? Math.max(0.2, 1 - 0.25 * age) : 0
        }
    }
}
