import QtQuick
import QtQuick.Controls.Basic
import Vezl.UI

// A switch tinted red. It only shows `on`; a click (or Space, Return) asks for the change with
// `toggled`, and the owner writes the store, which then moves the knob.
AbstractButton {
    id: control
    property bool on: false
    signal toggled(bool on)

    implicitWidth: 42
    implicitHeight: 24
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    onClicked: control.toggled(!control.on)
    Keys.onReturnPressed: control.toggled(!control.on)
    Keys.onEnterPressed: control.toggled(!control.on)
    Accessible.role: Accessible.CheckBox
    Accessible.checked: on

    background: Rectangle {
        radius: 12
        color: control.on ? Brand.red : Brand.surfaceElevHigh
        border.color: control.visualFocus ? Brand.ink : Brand.glassStroke
        border.width: control.visualFocus ? 2 : 1
        Rectangle {
            width: 20
            height: 20
            radius: 10
            y: 2
            // On puts the knob at the trailing end (the left in right to left).
            x: control.on !== control.mirrored ? parent.width - width - 2 : 2
            color: Brand.ink
            Behavior on x { NumberAnimation { duration: 160; easing.type: Easing.OutCubic } }
        }
    }
    contentItem: Item {}
    HandCursor {}
}
