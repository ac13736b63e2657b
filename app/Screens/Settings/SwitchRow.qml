import QtQuick
import Vezl.UI

// A switch with its title: the title on the leading side, the switch on the trailing side.
SettingsRow {
    id: row
    property bool on: false
    property alias switchName: toggle.objectName
    signal toggled(bool on)

    SettingsSwitch {
        id: toggle
        on: row.on
        Accessible.name: row.title
        onToggled: (value) => row.toggled(value)
    }
}
