import QtQuick
import Vezl.UI

// A titled row of segments.
SettingsRow {
    id: row
    property alias options: picker.options
    property alias selection: picker.selection
    property alias namePrefix: picker.namePrefix
    signal chosen(string value)

    SegmentedPicker {
        id: picker
        onChosen: (value) => row.chosen(value)
    }
}
