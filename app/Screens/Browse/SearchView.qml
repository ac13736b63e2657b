import QtQuick
import QtQuick.Controls.Basic
import Vezl.UI
import Vezl.App
import Vezl.Shell
import Vezl.Browse

// The search section: the field (it takes the keyboard focus when the section shows) over the
// result grid, or, with nothing to show, the recent searches or a prompt. A picked result is
// recorded among the recent searches and opened over the section.
Rectangle {
    id: view
    required property VezlApp app
    required property ShellModel shell
    required property string section
    property string title

    objectName: "section_" + section
    color: Brand.surface

    SearchViewModel {
        id: screen
        objectName: "searchModel"
        app: view.app
        onItemChosen: (tmdbId, type) => view.shell.openById(tmdbId, type)
    }
    readonly property var recent: view.app.env.prefs.recentSearches
    // Which of the four contents shows, in the order they are tested.
    readonly property string content: screen.results.count > 0 ? "results"
        : (screen.queryLongEnough && !screen.loading) ? "none"
        : view.recent.length > 0 ? "recent" : "prompt"

    Component.onCompleted: field.forceActiveFocus()

    Rectangle {
        id: fieldBox
        objectName: "searchFieldBox"
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: 36
        height: 48
        radius: 12
        color: Brand.surfaceElev
        border.width: 1
        border.color: Brand.glassStroke

        Row {
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            spacing: 10
            SymbolIcon {
                anchors.verticalCenter: parent.verticalCenter
                symbol: "magnifyingglass"
                size: 18
                color: Brand.inkSubtle
            }
            TextField {
                id: field
                objectName: "searchField"
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 28 - (spinner.visible ? spinner.width + 10 : 0)
                placeholderText: "ابحث عن فيلم أو مسلسل…"
                placeholderTextColor: Brand.inkSubtle
                text: screen.query
                color: Brand.ink
                font.family: Brand.fontFamily
                font.pixelSize: 17
                horizontalAlignment: TextInput.AlignLeft
                background: null
                leftPadding: 0
                rightPadding: 0
                onTextEdited: screen.query = text
            }
            Spinner {
                id: spinner
                objectName: "searchSpinner"
                anchors.verticalCenter: parent.verticalCenter
                width: 22
                height: 22
                visible: screen.loading
                running: visible
            }
        }
    }

    Item {
        id: body
        clip: true
        anchors.top: fieldBox.bottom
        anchors.topMargin: 36
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom

        PosterGrid {
            id: grid
            objectName: "searchGrid"
            height: parent.height
            topMargin: 0
            visible: view.content === "results"
            model: screen.results
            delegate: PosterCell {
                id: cell
                required property int index
                required property string itemId
                required property string title
                required property string posterUrl
                objectName: "result_" + index
                columnWidth: grid.columns.columnWidth
                cellWidth: grid.cellWidth
                PosterCard {
                    objectName: "resultCard_" + cell.itemId
                    anchors.horizontalCenter: parent.horizontalCenter
                    title: cell.title
                    posterUrl: cell.posterUrl
                    cardWidth: 152
                    onClicked: screen.pick(cell.index)
                }
            }
        }

        Column {
            objectName: "searchEmpty"
            anchors.centerIn: parent
            width: parent.width - 72
            spacing: 12
            visible: view.content === "none" || view.content === "prompt"
            SymbolIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                symbol: view.content === "prompt" ? "film.stack" : "magnifyingglass"
                size: 40
                color: Brand.inkSubtle
            }
            Text {
                objectName: "searchEmptyText"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                // A failed search with nothing to show says so rather than "no results".
                text: view.content === "prompt" ? "ابدأ بكتابة اسم فيلم أو مسلسل"
                    : screen.errorMessage.length > 0 ? screen.errorMessage
                    : "لا نتائج لـ «" + screen.query + "»"
                textFormat: Text.PlainText
                font.family: Brand.fontFamily
                font.pixelSize: 16
                color: Brand.inkMuted
            }
        }

        Flickable {
            id: recentScroller
            objectName: "recentSearches"
            anchors.fill: parent
            visible: view.content === "recent"
            contentHeight: recentColumn.height + 4
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn }

            Column {
                id: recentColumn
                anchors.left: parent.left
                anchors.leftMargin: 36
                y: 4
                width: Math.min(560, recentScroller.width - 72)
                spacing: 2

                Item {
                    width: parent.width
                    height: recentHeading.implicitHeight + 10
                    Text {
                        id: recentHeading
                        anchors.left: parent.left
                        text: "عمليات البحث الأخيرة"
                        textFormat: Text.PlainText
                        font.family: Brand.fontFamily
                        font.weight: Font.DemiBold
                        font.pixelSize: 16
                        color: Brand.ink
                    }
                    TextButton {
                        objectName: "clearRecent"
                        anchors.right: parent.right
                        anchors.verticalCenter: recentHeading.verticalCenter
                        text: "مسح الكل"
                        font.pixelSize: 13
                        onClicked: view.app.env.prefs.recentSearches = []
                    }
                }
                Repeater {
                    model: view.recent
                    delegate: Item {
                        id: row
                        required property string modelData
                        required property int index
                        objectName: "recent_" + index
                        width: recentColumn.width
                        height: Math.max(runButton.implicitHeight, 22) + 14
                        SymbolIcon {
                            id: clock
                            anchors.left: parent.left
                            anchors.verticalCenter: parent.verticalCenter
                            symbol: "clock.arrow.circlepath"
                            size: 13
                            color: Brand.inkSubtle
                        }
                        AbstractButton {
                            id: runButton
                            objectName: "runRecent"
                            anchors.left: clock.right
                            anchors.leftMargin: 10
                            anchors.right: removeButton.left
                            anchors.rightMargin: 10
                            anchors.verticalCenter: parent.verticalCenter
                            hoverEnabled: true
                            contentItem: Text {
                                text: row.modelData
                                textFormat: Text.PlainText
                                horizontalAlignment: Text.AlignLeft
                                elide: Text.ElideRight
                                font.family: Brand.fontFamily
                                font.pixelSize: 15
                                color: Brand.ink
                            }
                            background: Item {}
                            onClicked: {
                                screen.runRecent(row.modelData)
                                field.forceActiveFocus()
                            }
                            HandCursor {}
                        }
                        AbstractButton {
                            id: removeButton
                            objectName: "removeRecent"
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            width: 22
                            height: 22
                            hoverEnabled: true
                            contentItem: Item {
                                SymbolIcon {
                                    anchors.centerIn: parent
                                    symbol: "xmark"
                                    size: 10
                                    weight: 700
                                    color: Brand.inkSubtle
                                }
                            }
                            background: Rectangle {
                                radius: 11
                                color: Brand.glassFill
                            }
                            onClicked: view.app.env.prefs.removeRecentSearch(row.modelData)
                            HandCursor {}
                        }
                    }
                }
            }
        }
    }
}
