import QtQuick
import Vezl.UI

// The page of a screen whose own issue has not landed: its title on the window's background,
// nothing else.
Rectangle {
    id: page
    property string title: ""
    color: Brand.surface
    objectName: "placeholder"

    Text {
        anchors.centerIn: parent
        text: page.title
        textFormat: Text.PlainText
        color: Brand.inkSubtle
        font.family: Brand.fontFamily
        font.pixelSize: 18
    }
}
