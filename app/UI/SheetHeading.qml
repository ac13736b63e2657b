import QtQuick
import Vezl.UI

// The title and prompt of a code sheet or the lock screen, centred one above the other.
Column {
    id: heading
    property string title
    property string prompt: ""
    property int titleSize: 22

    spacing: 8
    Text {
        objectName: "headingTitle"
        anchors.horizontalCenter: parent.horizontalCenter
        text: heading.title
        textFormat: Text.PlainText
        color: Brand.ink
        font.family: Brand.fontFamily
        font.weight: Font.Bold
        font.pixelSize: heading.titleSize
    }
    Text {
        objectName: "headingPrompt"
        anchors.horizontalCenter: parent.horizontalCenter
        visible: heading.prompt.length > 0
        text: heading.prompt
        textFormat: Text.PlainText
        color: Brand.inkMuted
        font.family: Brand.fontFamily
        font.pixelSize: 14
    }
}
