import QtQuick
import Vezl.UI
import Vezl.App
import Vezl.Settings

// The active profile: its avatar, name and kids badge, "تعديل" and "تبديل الملف".
SettingsCard {
    id: card
    required property AppEnvironment env
    signal editRequested()
    signal switchRequested()

    objectName: "profileSection"
    title: "الملف الشخصي"
    note: "السجل وقائمتي محفوظان لكل ملف على حدة على هذا الجهاز."

    ProfileCardModel {
        id: profile
        env: card.env
    }

    Item {
        width: parent.width
        height: 52
        Rectangle {
            id: avatar
            objectName: "profileAvatar"
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            width: 52
            height: 52
            radius: 26
            color: profile.color
            SymbolIcon {
                anchors.centerIn: parent
                symbol: profile.symbol
                size: 22
                color: "white"
            }
        }
        Column {
            anchors.left: avatar.right
            anchors.leftMargin: 14
            anchors.right: buttons.left
            anchors.rightMargin: 14
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            Text {
                objectName: "profileName"
                width: parent.width
                text: profile.name
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignLeft
                elide: Text.ElideRight
                color: Brand.ink
                font.family: Brand.fontFamily
                font.weight: Font.DemiBold
                font.pixelSize: 16
            }
            Text {
                objectName: "profileKidsBadge"
                visible: profile.isKids
                text: "ملف أطفال"
                textFormat: Text.PlainText
                color: Brand.inkMuted
                font.family: Brand.fontFamily
                font.pixelSize: 12
            }
        }
        Row {
            id: buttons
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            spacing: 10
            VezlButton {
                objectName: "editProfileButton"
                text: "تعديل"
                symbol: "pencil"
                kind: "glass"
                onClicked: card.editRequested()
            }
            VezlButton {
                objectName: "switchProfileButton"
                text: "تبديل الملف"
                symbol: "person.2.fill"
                kind: "glass"
                onClicked: card.switchRequested()
            }
        }
    }
}
