import QtQuick
import Vezl.Player

// The playback speeds; a click applies one (and keeps it as the preferred speed) and closes
// the panel.
Column {
    id: panel
    required property PlayerModel player
    required property PlayerScreenModel screen
    property var speeds: [0.5, 0.75, 1.0, 1.25, 1.5, 1.75, 2.0]

    Repeater {
        model: panel.speeds
        delegate: PanelRow {
            required property real modelData
            required property int index
            objectName: "speedRow" + index
            label: PlayerFormat.speedOf(modelData)
            active: PlayerRules.speedRowActive(modelData, panel.player.currentSpeed)
            onClicked: panel.screen.chooseSpeed(modelData)
        }
    }
}
