import QtQuick
import Vezl.Player

// The audio tracks the engine offers; a click switches track and closes the panel.
Column {
    id: panel
    required property PlayerModel player
    required property PlayerScreenModel screen

    Repeater {
        model: panel.player.audioOptions
        delegate: PanelRow {
            required property int optionId
            required label
            required property bool isSelected
            required property int index
            objectName: "audioRow" + index
            active: isSelected
            onClicked: panel.screen.chooseAudio(optionId)
        }
    }
}
