import QtQuick
import Vezl.App
import Vezl.Player

// The player as the window lays it over the shell: one player model for the application's
// current target, made with the page (with the picture-in-picture window it opens), and the
// screen over it.
Item {
    id: page
    required property VezlApp app
    signal closeRequested()

    objectName: "playerPage"

    PlayerModel {
        id: model
        objectName: "playerModel"
        app: page.app
        pipWindow: Component { PiPWindow {} }
    }
    PlayerScreen {
        anchors.fill: parent
        focus: true
        player: model
        prefs: page.app.env.prefs
        onClosed: page.closeRequested()
    }
}
