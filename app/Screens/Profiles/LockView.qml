import QtQuick
import Vezl.UI
import Vezl.Profiles
import Vezl.App

// The application lock: the whole window asks for the application code (or, with none stored,
// creates one). Nothing but the code entry: no cancel, no reset, no hint.
Rectangle {
    id: lock
    required property AppEnvironment env
    signal unlocked()

    objectName: "lockView"
    color: Brand.surface
    // Also right to left when loaded outside the window (its tests).
    LayoutMirroring.enabled: true
    LayoutMirroring.childrenInherit: true

    LockModel {
        id: lockModel
        env: lock.env
        onUnlocked: lock.unlocked()
    }
    Component.onCompleted: lockModel.start()

    GlowDisc {
        anchors.centerIn: parent
        diameter: 760
        blur: 170
    }

    Column {
        anchors.centerIn: parent
        padding: 40
        spacing: 40

        VezlLogo {
            anchors.horizontalCenter: parent.horizontalCenter
            logoHeight: 92
        }
        SheetHeading {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 10
            titleSize: 24
            title: lockModel.title
            prompt: lockModel.prompt
        }
        PinEntry {
            anchors.horizontalCenter: parent.horizontalCenter
            message: lockModel.error
            // A fresh entry with the focus whenever the step changes.
            identity: lockModel.mode
            onCompleted: (code) => lockModel.complete(code)
        }
    }
}
