import QtQuick
import Vezl.UI

// The small heading between groups of a panel's rows, at the panel's leading edge.
Text {
    anchors.left: parent ? parent.left : undefined
    leftPadding: 14
    rightPadding: 14
    topPadding: 8
    bottomPadding: 2
    textFormat: Text.PlainText
    color: Brand.inkMuted
    font.family: Brand.fontFamily
    font.weight: Font.DemiBold
    font.pixelSize: 11
}
