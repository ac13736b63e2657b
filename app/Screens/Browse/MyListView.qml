import QtQuick
import QtQuick.Controls.Basic
import Vezl.UI
import Vezl.App
import Vezl.Shell
import Vezl.Browse

// The My List section: the profile's watchlist as a poster grid, newest first, following the
// store as it changes; a tile opens its title, its cell's menu removes it. An empty list says
// how to fill it.
Rectangle {
    id: view
    required property VezlApp app
    required property ShellModel shell
    required property string section
    property string title

    objectName: "section_" + section
    color: Brand.surface
    clip: true

    MyListModel {
        id: screen
        objectName: "myListModel"
        app: view.app
        onTitleChosen: (tmdbId, type) => view.shell.openById(tmdbId, type)
    }

    Column {
        objectName: "myListEmpty"
        anchors.centerIn: parent
        spacing: 12
        visible: screen.entries.count === 0
        SymbolIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            symbol: "bookmark"
            size: 40
            color: Brand.inkSubtle
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "قائمتك فارغة"
            textFormat: Text.PlainText
            font.family: Brand.fontFamily
            font.weight: Font.DemiBold
            font.pixelSize: 18
            color: Brand.ink
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "أضف أفلامًا ومسلسلات من صفحة التفاصيل"
            textFormat: Text.PlainText
            font.family: Brand.fontFamily
            font.pixelSize: 14
            color: Brand.inkMuted
        }
    }

    PosterGrid {
        id: grid
        objectName: "myListGrid"
        height: parent.height
        visible: screen.entries.count > 0
        topMargin: 36
        bottomMargin: 36
        model: screen.entries
        delegate: PosterCell {
            id: cell
            required property int index
            required property string stableId
            required property string posterUrl
            required property bool openable
            objectName: "entry_" + stableId
            columnWidth: grid.columns.columnWidth
            cellWidth: grid.cellWidth
            EntryCard {
                objectName: "entryCard"
                anchors.horizontalCenter: parent.horizontalCenter
                posterUrl: cell.posterUrl
                enabled: cell.openable
                Accessible.name: cell.stableId
                onClicked: screen.open(cell.stableId)
            }
            // On the cell, over the tile, not in it: it stays usable when the tile is disabled.
            // It takes only the secondary button, so clicks and hover reach the tile below.
            MouseArea {
                objectName: "entryMenuArea"
                anchors.fill: parent
                acceptedButtons: Qt.RightButton
                onClicked: (mouse) => entryMenu.openFor(cell.stableId, this, Qt.point(mouse.x, mouse.y))
            }
        }
    }

    Menu {
        id: entryMenu
        objectName: "entryMenu"
        property string stableId
        function openFor(id, item, at) {
            stableId = id
            popup(item, at.x, at.y)
        }
        MenuItem {
            objectName: "removeFromList"
            text: "إزالة من القائمة"
            icon.source: "image://icon/trash?w=400&c=ea0611"
            palette.windowText: Brand.red
            palette.buttonText: Brand.red
            onTriggered: screen.remove(entryMenu.stableId)
        }
    }
}
