import QtQuick
import QtQuick.Controls.Basic
import Vezl.UI
import Vezl.Profiles
import Vezl.App

// The full-window screen on which the user picks who is watching: the profiles as tiles, an
// add tile while there is room, and a manage mode in which the tiles open the editor.
Rectangle {
    id: gate
    required property VezlApp app
    // Shows the content at once instead of fading it in.
    property bool reduceMotion: false
    property bool appeared: false

    color: Brand.surface
    // Also right to left when loaded outside the window (its tests).
    LayoutMirroring.enabled: true
    LayoutMirroring.childrenInherit: true

    ProfileGateModel {
        id: gateModel
        app: gate.app
    }

    GlowDisc {
        anchors.centerIn: parent
        diameter: 720
        blur: 170
    }

    Column {
        id: content
        anchors.centerIn: parent
        anchors.verticalCenterOffset: gate.appeared ? 0 : 14
        padding: 40
        spacing: 38
        opacity: gate.appeared ? 1 : 0
        Behavior on opacity { enabled: !gate.reduceMotion; NumberAnimation { duration: 550; easing.type: Easing.OutCubic } }
        Behavior on anchors.verticalCenterOffset {
            enabled: !gate.reduceMotion
            NumberAnimation { duration: 550; easing.type: Easing.OutCubic }
        }
        Component.onCompleted: gate.appeared = true

        VezlLogo {
            anchors.horizontalCenter: parent.horizontalCenter
            logoHeight: 40
        }

        Text {
            objectName: "gateTitle"
            anchors.horizontalCenter: parent.horizontalCenter
            text: gateModel.title
            textFormat: Text.PlainText
            color: Brand.ink
            font.family: Brand.fontFamily
            font.weight: Font.Bold
            font.pixelSize: 30
        }

        Grid {
            id: grid
            objectName: "profileGrid"
            anchors.horizontalCenter: parent.horizontalCenter
            // At most 900 points wide: five tiles of 156 with 30 between them.
            columns: Math.max(1, Math.min(repeater.count + (gateModel.showAddTile ? 1 : 0), 5))
            columnSpacing: 30
            rowSpacing: 30

            Repeater {
                id: repeater
                model: gateModel.tiles
                delegate: ProfileTile {
                    required property string profileId
                    required property string name
                    required symbol
                    required property color color
                    required locked
                    objectName: "profile_" + profileId
                    profileName: name
                    avatarColor: color
                    managing: gateModel.managing
                    onClicked: gateModel.activate(profileId)
                }
            }
            AddProfileTile {
                objectName: "addProfileTile"
                visible: gateModel.showAddTile
                onClicked: gateModel.addProfile()
            }
        }

        Button {
            id: manage
            objectName: "manageButton"
            anchors.horizontalCenter: parent.horizontalCenter
            text: gateModel.manageTitle
            focusPolicy: Qt.StrongFocus
            hoverEnabled: true
            leftPadding: 28
            rightPadding: 28
            topPadding: 11
            bottomPadding: 11
            font.family: Brand.fontFamily
            font.weight: Font.DemiBold
            font.pixelSize: 15
            onClicked: gateModel.toggleManaging()
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            contentItem: Text {
                text: manage.text
                textFormat: Text.PlainText
                color: Brand.ink
                font: manage.font
            }
            background: Glass {
                shape: "capsule"
                interactive: true
                border.color: manage.visualFocus ? Brand.ink : Brand.glassStroke
                border.width: manage.visualFocus ? 2 : 1
            }
            HandCursor {}
        }
    }

    Loader {
        objectName: "editorLoader"
        active: gateModel.editing
        sourceComponent: ProfileEditorSheet {
            app: gate.app
            targetId: gateModel.editingId
            onCommitted: gateModel.editorCommitted()
            onClosed: gateModel.editorClosed()
        }
    }

    Loader {
        objectName: "unlockLoader"
        active: gateModel.unlocking.length > 0
        sourceComponent: ProfileUnlockSheet {
            env: gate.app.env
            profileId: gateModel.unlocking
            profileName: gateModel.unlockingName
            // After the key press that finished the code is handled: the sheet goes away then.
            onUnlocked: Qt.callLater(gateModel.unlockSucceeded)
            onCancelled: gateModel.cancelUnlock()
        }
    }
}
