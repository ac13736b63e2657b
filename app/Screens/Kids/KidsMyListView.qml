import QtQuick
import QtQuick.Controls.Basic
import Vezl.UI
import Vezl.App
import Vezl.Browse
import Vezl.Kids

// The kids My List tab: the dubbed list, newest first, as a poster grid; a tile's menu takes
// it off the list. Empty, it says how to fill it. A chosen tile leaves through `chosen`.
Rectangle {
    id: view
    required property AppEnvironment env
    readonly property alias model: list
    signal chosen(var series)

    objectName: "kidsMyList"
    color: Brand.surface

    KidsMyListModel {
        id: list
        objectName: "kidsMyListModel"
        env: view.env
        onChosen: (series) => view.chosen(series)
    }

    Column {
        objectName: "kidsListEmpty"
        anchors.centerIn: parent
        spacing: 12
        visible: list.entries.count === 0
        SymbolIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            symbol: "bookmark"
            size: 40
            color: Brand.inkSubtle
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "القائمة فارغة"
            textFormat: Text.PlainText
            font.family: Brand.fontFamily
            font.weight: Font.DemiBold
            font.pixelSize: 18
            color: Brand.ink
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "أضف مسلسلات من صفحة الحلقات"
            textFormat: Text.PlainText
            font.family: Brand.fontFamily
            font.pixelSize: 14
            color: Brand.inkMuted
        }
    }

    Item {
        anchors.fill: parent
        anchors.topMargin: 28
        clip: true
        PosterGrid {
            id: grid
            objectName: "kidsListGrid"
            height: parent.height
            tileHeight: 214 + 8 + 20
            visible: list.entries.count > 0
            model: list.entries
            delegate: PosterCell {
                id: cell
                required property int index
                required property string title
                required property string posterUrl
                objectName: "kidsListCell_" + index
                columnWidth: grid.columns.columnWidth
                cellWidth: grid.cellWidth
                DubbedCard {
                    id: card
                    objectName: "kidsListTile_" + cell.index
                    anchors.horizontalCenter: parent.horizontalCenter
                    title: cell.title
                    posterUrl: cell.posterUrl
                    onClicked: list.open(cell.index)
                    MouseArea {
                        objectName: "kidsListMenuArea"
                        anchors.fill: parent
                        acceptedButtons: Qt.RightButton
                        onClicked: (mouse) => entryMenu.openFor(cell.index, this, Qt.point(mouse.x, mouse.y))
                    }
                }
            }
        }
    }

    Menu {
        id: entryMenu
        objectName: "kidsListMenu"
        property int row: -1
        function openFor(row, item, at) {
            entryMenu.row = row
            popup(item, at.x, at.y)
        }
        MenuItem {
            objectName: "kidsListRemove"
            text: "إزالة من القائمة"
            icon.source: "image://icon/trash?w=400&c=ea0611"
            palette.windowText: Brand.red
            palette.buttonText: Brand.red
            onTriggered: list.remove(entryMenu.row)
        }
    }
}
