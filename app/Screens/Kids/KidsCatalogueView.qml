import QtQuick
import QtQuick.Controls.Basic
import Vezl.UI
import Vezl.App
import Vezl.Browse
import Vezl.Kids

// The kids browse tab: the category chips and the search field over the poster grid of the
// dubbed catalogue, paged as the last tile comes on screen. Search results replace the grid
// while the field holds text. A chosen tile leaves through `chosen`.
Rectangle {
    id: view
    required property AppEnvironment env
    readonly property alias model: catalogue
    signal chosen(var series)

    objectName: "kidsBrowse"
    color: Brand.surface

    KidsCatalogueModel {
        id: catalogue
        objectName: "kidsCatalogueModel"
        env: view.env
        onChosen: (series) => view.chosen(series)
    }
    Component.onCompleted: catalogue.start()

    Item {
        id: header
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 36
        anchors.rightMargin: 36
        height: Math.max(chips.height, searchBox.height) + 40

        Row {
            id: chips
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            spacing: 16
            Repeater {
                model: ListModel {
                    ListElement { key: "cartoon"; label: "كرتون" }
                    ListElement { key: "movies"; label: "أفلام" }
                }
                delegate: KidsChip {
                    required property string key
                    required property string label
                    objectName: "kidsChip_" + key
                    text: label
                    selected: catalogue.category === key
                    onClicked: catalogue.chooseCategory(key)
                }
            }
        }

        Rectangle {
            id: searchBox
            objectName: "kidsSearchBox"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: searchRow.width + 24
            height: searchRow.height + 16
            radius: height / 2
            color: Brand.surfaceElev
            border.width: 1
            border.color: Brand.glassStroke

            Row {
                id: searchRow
                anchors.centerIn: parent
                spacing: 8
                SymbolIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    symbol: "magnifyingglass"
                    size: 14
                    color: Brand.inkSubtle
                }
                TextField {
                    id: searchField
                    objectName: "kidsSearchField"
                    anchors.verticalCenter: parent.verticalCenter
                    width: 220
                    padding: 0
                    background: null
                    placeholderText: "بحث…"
                    placeholderTextColor: Brand.inkSubtle
                    color: Brand.ink
                    font.family: Brand.fontFamily
                    font.pixelSize: 14
                    text: catalogue.query
                    onTextEdited: catalogue.query = text
                }
            }
        }
    }

    Item {
        id: gridArea
        // Tiles scrolled up go under the header, not over it.
        clip: true
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom

        Spinner {
            objectName: "kidsSpinner"
            anchors.centerIn: parent
            width: 48
            height: 48
            visible: catalogue.state === "loading"
            running: visible
        }

        Column {
            objectName: "kidsEmpty"
            anchors.centerIn: parent
            spacing: 12
            visible: catalogue.state === "empty"
            SymbolIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                symbol: "popcorn"
                size: 40
                color: Brand.inkSubtle
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "لا يوجد محتوى"
                textFormat: Text.PlainText
                font.family: Brand.fontFamily
                font.pixelSize: 16
                color: Brand.inkMuted
            }
        }

        PosterGrid {
            id: grid
            objectName: "kidsGrid"
            height: parent.height
            tileHeight: 214 + 8 + 20
            visible: catalogue.state === "list"
            model: catalogue.items
            delegate: PosterCell {
                id: cell
                required property int index
                required property string title
                required property string posterUrl
                objectName: "kidsCell_" + index
                columnWidth: grid.columns.columnWidth
                cellWidth: grid.cellWidth
                DubbedCard {
                    objectName: "kidsTile_" + cell.index
                    anchors.horizontalCenter: parent.horizontalCenter
                    title: cell.title
                    posterUrl: cell.posterUrl
                    onClicked: catalogue.open(cell.index)
                }
                Component.onCompleted: catalogue.itemAppeared(index)
            }
            footer: Item {
                width: grid.width
                height: catalogue.loading ? 24 + 24 : 0
                Spinner {
                    objectName: "kidsPagingSpinner"
                    anchors.horizontalCenter: parent.horizontalCenter
                    anchors.top: parent.top
                    width: 24
                    height: 24
                    visible: catalogue.loading
                    running: visible
                }
            }
        }
    }
}
