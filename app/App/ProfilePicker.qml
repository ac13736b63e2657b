pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import Vezl.UI

// The profile gate until its own screen lands: the gate's title and one button per profile.
Rectangle {
    id: picker
    required property var app
    objectName: "profilePicker"
    color: Brand.surface

    Column {
        anchors.centerIn: parent
        spacing: 28
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "من يشاهد؟"
            textFormat: Text.PlainText
            color: Brand.ink
            font.family: Brand.fontFamily
            font.weight: Font.Bold
            font.pixelSize: 30
        }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 16
            Repeater {
                model: picker.app.env.profiles
                delegate: VezlButton {
                    required property var modelData
                    required property int index
                    objectName: "profile_" + modelData.id
                    text: modelData.name
                    symbol: modelData.avatarSymbol
                    kind: "glass"
                    focus: index === 0
                    onClicked: picker.app.activateProfile(modelData.id)
                }
            }
        }
    }
}
