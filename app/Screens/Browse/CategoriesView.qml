import QtQuick
import QtQuick.Controls.Basic
import Vezl.UI
import Vezl.App
import Vezl.Shell
import Vezl.Browse

// The categories section: the title and the surprise button, the content and sort chips, the
// scrolling genre chips, and the endless poster grid of the current choice. A poster or a
// surprise pick opens its title over the section.
Rectangle {
    id: view
    required property VezlApp app
    required property ShellModel shell
    required property string section
    property string title

    objectName: "section_" + section
    color: Brand.surface

    CategoriesModel {
        id: screen
        objectName: "categoriesModel"
        app: view.app
        onItemChosen: (tmdbId, type) => view.shell.openById(tmdbId, type)
    }
    Component.onCompleted: screen.start()

    readonly property int itemCount: screen.browse ? screen.browse.items.count : 0
    readonly property bool loading: screen.browse ? screen.browse.loading : false

    Column {
        id: header
        anchors.left: parent.left
        anchors.right: parent.right
        topPadding: 26
        bottomPadding: 14
        spacing: 14

        Item {
            x: 36
            width: parent.width - 72
            height: Math.max(heading.implicitHeight, surpriseButton.implicitHeight)
            Text {
                id: heading
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                text: "التصنيفات"
                textFormat: Text.PlainText
                font.family: Brand.fontFamily
                font.weight: Font.Bold
                font.pixelSize: 28
                color: Brand.ink
            }
            VezlButton {
                id: surpriseButton
                objectName: "surpriseButton"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                kind: "glass"
                symbol: "sparkles"
                text: screen.surprising ? "لحظة…" : "فاجئني"
                enabled: !screen.surprising
                onClicked: screen.surprise()
            }
        }

        Row {
            x: LayoutMirroring.enabled ? parent.width - 36 - width : 36
            spacing: 10
            FilterChip {
                objectName: "chip_movie"
                text: "أفلام"
                selected: !screen.anime && screen.contentType === "movie"
                onClicked: screen.chooseFilms()
            }
            FilterChip {
                objectName: "chip_tv"
                text: "مسلسلات"
                selected: !screen.anime && screen.contentType === "tv"
                onClicked: screen.chooseSeries()
            }
            FilterChip {
                objectName: "chip_anime"
                text: "أنمي"
                selected: screen.anime
                onClicked: screen.chooseAnime()
            }
            Item {
                width: 9
                height: 20
                anchors.verticalCenter: parent.verticalCenter
                Rectangle {
                    anchors.centerIn: parent
                    width: 1
                    height: 20
                    color: Brand.glassStroke
                }
            }
            Repeater {
                model: ListModel {
                    ListElement { key: "popular"; label: "الأكثر شعبية" }
                    ListElement { key: "topRated"; label: "الأعلى تقييماً" }
                    ListElement { key: "newest"; label: "الأحدث" }
                }
                delegate: FilterChip {
                    required property string key
                    required property string label
                    objectName: "chip_" + key
                    text: label
                    selected: screen.sort === key
                    onClicked: screen.chooseSort(key)
                }
            }
        }

        ListView {
            id: genreStrip
            objectName: "genreStrip"
            width: parent.width
            height: 34
            orientation: ListView.Horizontal
            spacing: 8
            leftMargin: 36
            rightMargin: 36
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            model: screen.genres
            delegate: FilterChip {
                required property int genreId
                required property string name
                objectName: "genre_" + genreId
                anchors.verticalCenter: parent ? parent.verticalCenter : undefined
                text: genreId < 0 ? "الكل" : name
                selected: screen.genreId === genreId
                onClicked: screen.chooseGenre(genreId)
            }
        }
    }

    Item {
        id: gridArea
        // Posters scrolled up go under the header, not over it.
        clip: true
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom

        Spinner {
            objectName: "categoriesSpinner"
            anchors.centerIn: parent
            width: 48
            height: 48
            visible: !screen.browse || (view.itemCount === 0 && view.loading)
            running: visible
        }

        Column {
            objectName: "categoriesEmpty"
            anchors.centerIn: parent
            spacing: 12
            visible: screen.browse !== null && view.itemCount === 0 && !view.loading
            SymbolIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                symbol: "square.grid.2x2"
                size: 40
                color: Brand.inkSubtle
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "لا نتائج لهذا التصنيف"
                textFormat: Text.PlainText
                font.family: Brand.fontFamily
                font.pixelSize: 16
                color: Brand.inkMuted
            }
        }

        PosterGrid {
            id: grid
            objectName: "categoriesGrid"
            height: parent.height
            visible: view.itemCount > 0
            model: screen.browse ? screen.browse.items : null
            delegate: PosterCell {
                id: cell
                required property int index
                required property string title
                required property string posterUrl
                objectName: "cell_" + index
                columnWidth: grid.columns.columnWidth
                cellWidth: grid.cellWidth
                PosterCard {
                    objectName: "poster_" + cell.index
                    anchors.horizontalCenter: parent.horizontalCenter
                    title: cell.title
                    posterUrl: cell.posterUrl
                    cardWidth: 152
                    onClicked: screen.open(cell.index)
                }
                Component.onCompleted: screen.itemAppeared(index)
            }
            footer: Item {
                width: grid.width
                height: view.loading ? 24 + 24 : 0
                Spinner {
                    objectName: "pagingSpinner"
                    anchors.horizontalCenter: parent.horizontalCenter
                    anchors.top: parent.top
                    width: 24
                    height: 24
                    visible: view.loading
                    running: visible
                }
            }
        }
    }
}
