import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vezl.UI

// A labelled switch tinted red: the title and a line under it on the leading side, the switch
// on the trailing side. It only shows `on`; a click (or Space) asks for the change with
// `flip`, so the owner decides (the lock switch turns on only once a code arrives).
AbstractButton {
    id: row
    property string title
    property string subtitle
    property bool on: false
    signal flip()

    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    implicitHeight: layout.implicitHeight
    onClicked: row.flip()
    Keys.onReturnPressed: row.flip()
    Keys.onEnterPressed: row.flip()
    Accessible.role: Accessible.CheckBox
    Accessible.name: title
    Accessible.checked: on

    contentItem: RowLayout {
        id: layout
        spacing: 12
        Column {
            Layout.fillWidth: true
            spacing: 3
            Text {
                width: parent.width
                text: row.title
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignLeft
                color: Brand.ink
                font.family: Brand.fontFamily
                font.weight: Font.DemiBold
                font.pixelSize: 15
            }
            Text {
                width: parent.width
                text: row.subtitle
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignLeft
                wrapMode: Text.Wrap
                color: Brand.inkMuted
                font.family: Brand.fontFamily
                font.pixelSize: 12
            }
        }
        Rectangle {
            objectName: "switchTrack"
            Layout.alignment: Qt.AlignVCenter
            implicitWidth: 42
            implicitHeight: 24
            radius: 12
            color: row.on ? Brand.red : Brand.surfaceElevHigh
            border.color: row.visualFocus ? Brand.ink : Brand.glassStroke
            border.width: row.visualFocus ? 2 : 1
            Rectangle {
                width: 20
                height: 20
                radius: 10
                y: 2
                // On puts the knob at the trailing end (the left in right to left).
                x: row.on !== row.mirrored ? parent.width - width - 2 : 2
                color: Brand.ink
                Behavior on x { NumberAnimation { duration: 160; easing.type: Easing.OutCubic } }
            }
        }
    }
    background: Item {}
    HandCursor {}
}
