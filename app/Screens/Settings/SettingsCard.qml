import QtQuick
import Vezl.UI

// A section card: the title, an optional note that wraps to its full height, then the content,
// each 14 points from the next, on the raised surface with a hairline inside the corners.
Rectangle {
    id: card
    property string title
    property string note: ""
    default property alias content: body.data

    implicitHeight: column.implicitHeight + 40
    radius: 14
    color: Brand.surfaceElev
    border.color: Brand.glassStroke
    border.width: 1

    Column {
        id: column
        x: 20
        y: 20
        width: card.width - 40
        spacing: 14

        Text {
            objectName: "cardTitle"
            width: parent.width
            text: card.title
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignLeft
            color: Brand.ink
            font.family: Brand.fontFamily
            font.weight: Font.DemiBold
            font.pixelSize: 19
        }
        Text {
            objectName: "cardNote"
            width: parent.width
            visible: card.note.length > 0
            text: card.note
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignLeft
            wrapMode: Text.Wrap
            color: Brand.inkMuted
            font.family: Brand.fontFamily
            font.pixelSize: 13
        }
        Column {
            id: body
            width: parent.width
            spacing: 14
        }
    }
}
