import QtQuick
import Vezl.UI

// The title of a group of the editor, on the leading edge.
Text {
    textFormat: Text.PlainText
    horizontalAlignment: Text.AlignLeft
    color: Brand.inkMuted
    font.family: Brand.fontFamily
    font.weight: Font.DemiBold
    font.pixelSize: 13
}
