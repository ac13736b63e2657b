import QtQuick
import Vezl.UI

// The logo at the leading end of a top bar, 18 points high, 4 points from the bar's edge and
// `trailingSpace` from what follows it.
Text {
    property real trailingSpace: 18

    objectName: "barLogo"
    // Text padding does not mirror: in a right-to-left bar the leading side is the right.
    leftPadding: LayoutMirroring.enabled ? trailingSpace : 4
    rightPadding: LayoutMirroring.enabled ? 4 : trailingSpace
    text: "ڤيزل"
    textFormat: Text.PlainText
    color: Brand.red
    font.family: Brand.fontFamily
    font.weight: Font.Bold
    font.pixelSize: 18
    Accessible.name: "ڤيزل"
    Accessible.role: Accessible.Graphic
}
