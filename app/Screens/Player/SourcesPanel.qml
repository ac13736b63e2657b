import QtQuick
import Vezl.Player

// The sources found (or a live list's channels); a click plays one from its start, the one
// playing included, and closes the panel.
Column {
    id: panel
    required property PlayerModel player
    required property PlayerScreenModel screen

    Repeater {
        model: panel.player.sources
        delegate: PanelRow {
            required property string displayLabel
            required property int index
            objectName: "sourceRow" + index
            label: displayLabel
            active: index === panel.player.activeIndex
            onClicked: panel.screen.chooseSource(index)
        }
    }
}
