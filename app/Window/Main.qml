import QtQuick
import QtQuick.Controls.Basic
import Vezl.UI
import Vezl.App
import Vezl.Shell
import Vezl.Profiles
import Vezl.Player
import Vezl.Kids

// The one window: the in-window menu over the root screen the application object chooses
// (the lock, the profile gate, or the profile's shell with the player laid over it).
ApplicationWindow {
    id: window
    required property VezlApp app

    width: 1280
    height: 800
    minimumWidth: 1120
    minimumHeight: 720
    visible: true
    title: "vezl"
    color: Brand.surface
    font.family: Brand.fontFamily
    palette.window: Brand.surface
    palette.windowText: Brand.ink
    palette.base: Brand.surfaceElev
    palette.text: Brand.ink
    palette.button: Brand.surfaceElev
    palette.buttonText: Brand.ink
    palette.highlight: Brand.red
    palette.highlightedText: Brand.ink
    palette.toolTipBase: Brand.surfaceElevHigh
    palette.toolTipText: Brand.ink
    // The whole interface reads right to left; the player opts out where it must.
    readonly property bool rightToLeft: true
    LayoutMirroring.enabled: rightToLeft
    LayoutMirroring.childrenInherit: true

    menuBar: AppMenuBar {
        app: window.app
        onAboutRequested: aboutPanel.open()
        onUpdateCheckRequested: {
            window.app.updater.checkForUpdates()
            updatePanel.open()
        }
    }

    AppShortcuts { app: window.app }
    AboutPanel { id: aboutPanel; app: window.app }
    UpdatePanel { id: updatePanel; app: window.app }

    readonly property string rootState: app.rootState
    readonly property bool profileShown: rootState === "shell" || rootState === "playing"
    readonly property bool playerCovers: playerLayer.status === Loader.Ready && playerLayer.opacity === 1

    Loader {
        objectName: "lockLayer"
        anchors.fill: parent
        active: window.rootState === "locked"
        sourceComponent: LockView {
            env: window.app.env
            onUnlocked: window.app.unlock()
        }
    }

    Loader {
        objectName: "gateLayer"
        anchors.fill: parent
        active: window.rootState === "gate"
        sourceComponent: ProfilePicker { app: window.app }
    }

    Loader {
        objectName: "shellLayer"
        anchors.fill: parent
        active: window.profileShown
        // Kept, but not drawn, while the player covers it: the shell's own animations (a spinner
        // of a poster still loading) would otherwise redraw the window at full speed under the
        // picture, and every frame would paint the covered shell first.
        visible: !window.playerCovers
        // A new shell for every profile picked.
        sourceComponent: window.app.profileIsKids ? kidsShell : mainShell
    }
    Component { id: mainShell; ShellView { app: window.app } }
    Component {
        id: kidsShell
        KidsShell {
            app: window.app
            onSwitchProfile: window.app.switchProfile()
        }
    }

    Loader {
        id: playerLayer
        objectName: "playerLayer"
        anchors.fill: parent
        // Rebuilt for every new target, so the close action is always the one it was built with.
        property string target: window.app.playbackId
        active: false
        opacity: active ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }
        onTargetChanged: {
            active = false
            active = target.length > 0 && window.profileShown
        }
        sourceComponent: PlayerPage {
            app: window.app
            LayoutMirroring.enabled: false
            onCloseRequested: window.app.closeCurrentPlayer()
        }
    }
}
