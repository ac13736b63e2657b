import QtQuick
import QtQuick.Controls.Basic
import Vezl.UI
import Vezl.App

// The profile button of both top bars: the active profile's chip (its avatar, its name and the
// up-down chevron on an interactive glass capsule), 10 points after what precedes it; its action
// leaves the profile for the gate. Without a profile (an empty id) the avatar is a plain person
// on grey-blue and no name is shown.
Item {
    id: slot
    property profileBadge profile
    readonly property bool hasProfile: profile.id !== ""
    signal activated()

    width: chip.width + 10
    height: chip.height

    AbstractButton {
        id: chip
        objectName: "profileChip"
        // On the trailing side of its slot: the 10 points lie before it.
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        hoverEnabled: true
        focusPolicy: Qt.StrongFocus
        leftPadding: 8
        rightPadding: 8
        topPadding: 5
        bottomPadding: 5
        Accessible.name: "تبديل الملف"
        onClicked: slot.activated()
        Keys.onReturnPressed: slot.activated()
        Keys.onEnterPressed: slot.activated()

        contentItem: Row {
            spacing: 7
            Rectangle {
                objectName: "profileAvatar"
                anchors.verticalCenter: parent.verticalCenter
                width: 26
                height: 26
                radius: 13
                // The avatar colour of no profile is the one colour not from the palette.
                color: slot.hasProfile ? slot.profile.color : "#37474F"
                SymbolIcon {
                    objectName: "profileSymbol"
                    anchors.centerIn: parent
                    symbol: slot.hasProfile ? slot.profile.avatarSymbol : "person.fill"
                    size: 12
                    color: "white"
                }
            }
            Text {
                objectName: "profileName"
                anchors.verticalCenter: parent.verticalCenter
                visible: slot.hasProfile && text.length > 0
                text: slot.profile.name
                textFormat: Text.PlainText
                maximumLineCount: 1
                color: Brand.inkMuted
                font.family: Brand.fontFamily
                font.weight: Font.Medium
                font.pixelSize: 13
            }
            SymbolIcon {
                objectName: "profileChevron"
                anchors.verticalCenter: parent.verticalCenter
                symbol: "chevron.up.chevron.down"
                size: 8
                weight: 600
                color: Brand.inkSubtle
            }
        }
        background: Glass {
            interactive: true
            border.width: chip.visualFocus ? 2 : 1
            border.color: chip.visualFocus ? Brand.ink : Brand.glassStroke
        }

        HelpTip { target: chip; text: "تبديل الملف" }
        HandCursor {}
    }
}
