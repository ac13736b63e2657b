import QtQuick
import Vezl.UI

// The product's word mark in the accent red, `logoHeight` points high, on a faint red glow.
Item {
    id: logo
    property real logoHeight: 40

    implicitWidth: mark.implicitWidth
    implicitHeight: logoHeight
    Accessible.role: Accessible.Graphic
    Accessible.name: "ڤيزل"

    GlowDisc {
        anchors.centerIn: parent
        diameter: logo.logoHeight
        blur: logo.logoHeight * 0.6
        color: Brand.redGlow
    }
    Text {
        id: mark
        anchors.centerIn: parent
        text: "ڤيزل"
        textFormat: Text.PlainText
        color: Brand.red
        font.family: Brand.fontFamily
        font.weight: Font.Bold
        font.pixelSize: Math.round(logo.logoHeight * 0.7)
        Accessible.ignored: true
    }
}
