import QtQuick
import Vezl.UI
import Vezl.App
import Vezl.Settings

// The application code: a masked field with "تعيين", and "مسح" while a code is stored.
SettingsCard {
    id: card
    required property AppEnvironment env

    objectName: "securitySection"
    title: "الحماية"
    note: securityModel.note

    SecuritySettingsModel {
        id: securityModel
        env: card.env
    }

    Item {
        width: parent.width
        height: Math.max(pinField.implicitHeight, setButton.implicitHeight)
        SettingsField {
            id: pinField
            objectName: "pinField"
            anchors.left: parent.left
            anchors.right: buttons.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            echoMode: TextInput.Password
            placeholderText: "رمز جديد (4 أرقام)"
            text: securityModel.newPin
            onTextEdited: securityModel.newPin = text
            Accessible.name: "رمز جديد"
        }
        Row {
            id: buttons
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            VezlButton {
                id: setButton
                objectName: "setPinButton"
                kind: "primary"
                symbol: "lock.fill"
                text: "تعيين"
                onClicked: securityModel.setCode()
            }
            VezlButton {
                objectName: "clearPinButton"
                visible: securityModel.hasCode
                kind: "glass"
                symbol: "lock.open"
                text: "مسح"
                onClicked: securityModel.askClear()
            }
        }
    }
    Text {
        objectName: "pinMessageLine"
        width: parent.width
        visible: securityModel.message.length > 0
        text: securityModel.message
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignLeft
        color: Brand.red
        font.family: Brand.fontFamily
        font.pixelSize: 13
    }

    Loader {
        objectName: "clearCodeLoader"
        active: securityModel.clearing
        sourceComponent: ClearCodeSheet { security: securityModel }
    }
}
