pragma ComponentBehavior: Bound
import QtQuick
import Vezl.UI
import Vezl.Profiles

// The one view every four-digit code is typed on: four dots, the caller's message, and a
// keypad that also listens to the keyboard. The keypad reads left to right in the right-to-left
// interface: 1 at the top left, delete at the bottom left.
FocusScope {
    id: entry
    // The caller's error line; no line while empty.
    property string message: ""
    // A new value gives a fresh, empty entry that takes the keyboard focus again.
    property var identity
    signal completed(string code)

    objectName: "pinEntry"
    implicitWidth: column.implicitWidth
    implicitHeight: column.implicitHeight
    focus: true
    activeFocusOnTab: true
    LayoutMirroring.enabled: false
    LayoutMirroring.childrenInherit: true

    PinEntryModel {
        id: pin
        onCompleted: (code) => entry.completed(code)
    }

    onIdentityChanged: {
        pin.clear()
        entry.forceActiveFocus()
    }
    Component.onCompleted: entry.forceActiveFocus()

    // Digits and the delete keys are taken; every other key travels on (Escape to cancel).
    Keys.onPressed: (event) => { event.accepted = pin.handleKey(event.key, event.text) }

    Column {
        id: column
        spacing: 28

        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 20
            Repeater {
                model: 4
                delegate: Rectangle {
                    required property int index
                    objectName: "pinDot" + index
                    width: 22
                    height: 22
                    radius: 11
                    color: index < pin.count ? Brand.red : Brand.glassFill
                    border.color: Brand.glassStroke
                    border.width: 1
                }
            }
        }

        Text {
            objectName: "pinMessage"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: entry.message.length > 0
            text: entry.message
            textFormat: Text.PlainText
            color: Brand.red
            font.family: Brand.fontFamily
            font.weight: Font.Medium
            font.pixelSize: 13
            LayoutMirroring.enabled: true
        }

        Grid {
            anchors.horizontalCenter: parent.horizontalCenter
            columns: 3
            rowSpacing: 14
            columnSpacing: 14
            Repeater {
                model: [1, 2, 3, 4, 5, 6, 7, 8, 9, -1, 0, -2]
                delegate: PinKey {
                    required property int modelData
                    objectName: modelData >= 0 ? "pinKey" + modelData : (modelData === -1 ? "pinKeyDelete" : "")
                    label: modelData >= 0 ? Brand.format("%d", modelData) : ""
                    symbol: modelData === -1 ? "delete.left" : ""
                    onClicked: modelData === -1 ? pin.backspace() : pin.tap(modelData)
                }
            }
        }
    }
}
