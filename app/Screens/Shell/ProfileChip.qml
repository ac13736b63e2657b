import QtQuick
import QtQuick.Controls.Basic
import Vezl.UI
import Vezl.App

// The profile button of the top bar: the active profile's avatar and name on glass; its action
// leaves the profile for the gate. (The shared avatar chip arrives with the detail screens.)
AbstractButton {
    id: chip
    // No profile (an empty id) shows a plain person on the surface colour.
    property profileBadge profile
    signal activated()

    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    Accessible.name: "تبديل الملف"
    ToolTip.visible: hovered
    ToolTip.text: "تبديل الملف"
    ToolTip.delay: 600
    onClicked: activated()
    Keys.onReturnPressed: activated()
    Keys.onEnterPressed: activated()

    contentItem: Row {
        spacing: 8
        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: 26
            height: 26
            radius: 13
            color: chip.profile.id !== "" ? chip.profile.color : Brand.surfaceElev
            SymbolIcon {
                anchors.centerIn: parent
                symbol: chip.profile.id !== "" ? chip.profile.avatarSymbol : "person.fill"
                size: 15
            }
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: chip.profile.name
            textFormat: Text.PlainText
            color: Brand.ink
            font.family: Brand.fontFamily
            font.weight: Font.DemiBold
            font.pixelSize: 13
            rightPadding: 10
            leftPadding: 4
        }
    }
    background: Glass {
        interactive: true
        border.width: chip.visualFocus ? 2 : 1
        border.color: chip.visualFocus ? Brand.ink : Brand.glassStroke
    }
    topPadding: 4
    bottomPadding: 4
    rightPadding: 4

    HandCursor {}
}
