import QtQuick
import QtQuick.Controls.Basic

ApplicationWindow {
    id: window
    width: 1280
    height: 800
    minimumWidth: 1120
    minimumHeight: 720
    visible: true
    title: "ڤيزل"
    color: "#0b0b0f"
    // The whole interface reads right to left; the player's controls opt out where they must.
    readonly property bool rightToLeft: true
    LayoutMirroring.enabled: rightToLeft
    LayoutMirroring.childrenInherit: true

    Label {
        anchors.centerIn: parent
        text: "ڤيزل"
        color: "#f2f2f7"
        font.pixelSize: 48
        font.weight: Font.Bold
        Accessible.name: "ڤيزل"
    }
}
