import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vezl.UI
import Vezl.App
import Vezl.LiveTV

// The live-TV tab: a request for a channel list while none is enabled; otherwise the title and
// the channel search over the rails (the favourites first), the search results, a spinner while
// loading, or the failure with its retry. A chosen channel's route goes out as `routeChosen`.
Rectangle {
    id: page
    required property VezlApp app
    readonly property alias screen: liveModel
    signal routeChosen(var route)

    objectName: "liveTVPage"
    color: Brand.surface

    LiveTVScreenModel {
        id: liveModel
        objectName: "liveTVScreenModel"
        app: page.app
        onRouteChosen: (route) => page.routeChosen(route)
    }

    // No channel list enabled.
    Column {
        objectName: "addonNeeded"
        anchors.centerIn: parent
        width: Math.min(parent.width, 420)
        spacing: 16
        visible: liveModel.state === "addonNeeded"
        SymbolIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            symbol: "puzzlepiece.extension"
            size: 44
            color: Brand.inkSubtle
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "مطلوبة قائمة قنوات"
            textFormat: Text.PlainText
            font.family: Brand.fontFamily
            font.weight: Font.Bold
            font.pixelSize: 20
            color: Brand.ink
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: "أضِف قائمة قنوات بصيغة M3U من الإعدادات لتفعيل البث المباشر."
            textFormat: Text.PlainText
            font.family: Brand.fontFamily
            font.pixelSize: 14
            color: Brand.inkMuted
        }
    }

    Spinner {
        objectName: "waitingSpinner"
        anchors.centerIn: parent
        width: 48
        height: 48
        visible: liveModel.state === "waiting"
        running: visible
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        visible: liveModel.state !== "addonNeeded" && liveModel.state !== "waiting"

        RowLayout {
            objectName: "liveHeader"
            Layout.fillWidth: true
            Layout.leftMargin: 36
            Layout.rightMargin: 36
            Layout.topMargin: 26
            Layout.bottomMargin: 14
            spacing: 16
            Text {
                objectName: "liveTitle"
                text: "البث المباشر"
                textFormat: Text.PlainText
                font.family: Brand.fontFamily
                font.weight: Font.Bold
                font.pixelSize: 28
                color: Brand.ink
            }
            Item { Layout.fillWidth: true }
            Rectangle {
                objectName: "searchBox"
                implicitWidth: searchRow.implicitWidth + 24
                implicitHeight: searchRow.implicitHeight + 16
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
                        size: 15
                        color: Brand.inkSubtle
                    }
                    TextField {
                        id: searchField
                        objectName: "searchField"
                        anchors.verticalCenter: parent.verticalCenter
                        width: 220
                        padding: 0
                        background: null
                        placeholderText: "ابحث عن قناة…"
                        placeholderTextColor: Brand.inkSubtle
                        color: Brand.ink
                        font.family: Brand.fontFamily
                        font.pixelSize: 14
                        text: liveModel.query
                        onTextEdited: liveModel.query = text
                    }
                    Item {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 16
                        height: 16
                        Spinner {
                            objectName: "searchSpinner"
                            anchors.fill: parent
                            visible: liveModel.searching
                            running: visible
                        }
                        AbstractButton {
                            objectName: "clearSearch"
                            anchors.fill: parent
                            visible: !liveModel.searching && liveModel.query.length > 0
                            focusPolicy: Qt.NoFocus
                            background: null
                            contentItem: SymbolIcon {
                                symbol: "xmark.circle.fill"
                                size: 16
                                color: Brand.inkSubtle
                            }
                            onClicked: liveModel.query = ""
                            HandCursor {}
                        }
                    }
                }
            }
        }

        Item {
            objectName: "liveMain"
            Layout.fillWidth: true
            Layout.fillHeight: true

            // The rails, the favourites first.
            ListView {
                id: railList
                objectName: "railList"
                anchors.fill: parent
                visible: liveModel.state === "browsing" && !liveModel.showingResults
                clip: true
                spacing: 28
                topMargin: 8
                bottomMargin: 48
                // Only what is in view is built and loads its logos: nothing ahead of the scroll.
                cacheBuffer: 0
                boundsBehavior: Flickable.StopAtBounds
                model: liveModel.rails
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn }
                delegate: ChannelRail {
                    required property int index
                    objectName: "rail_" + index
                    width: railList.width
                    screen: liveModel
                    onPlayed: (tile) => liveModel.playFromRail(index, tile)
                    onMenuRequested: (tile) => tileMenu.openFor(index, tile)
                }
            }

            // The search results, or what stands in for them.
            GridView {
                id: resultGrid
                objectName: "resultGrid"
                readonly property AdaptiveGrid adaptive: AdaptiveGrid {
                    available: resultGrid.width - 72
                    minimum: 170
                    maximum: 230
                    gap: 16
                }
                readonly property real tileWidth: adaptive.columnWidth
                anchors.fill: parent
                anchors.leftMargin: 36
                anchors.rightMargin: 36 - 16
                visible: liveModel.state === "browsing" && liveModel.showingResults && count > 0
                clip: true
                cellWidth: adaptive.cellWidth
                cellHeight: 100 + 8 + 20 + 16
                bottomMargin: 40
                boundsBehavior: Flickable.StopAtBounds
                model: liveModel.results
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn }
                delegate: Item {
                    required property int index
                    required property string channelId
                    required property string name
                    required property string logoUrl
                    width: resultGrid.cellWidth
                    height: resultGrid.cellHeight
                    ChannelTile {
                        objectName: "result_" + index
                        anchors.horizontalCenter: parent.horizontalCenter
                        anchors.horizontalCenterOffset: -8
                        width: resultGrid.tileWidth
                        channelId: parent.channelId
                        name: parent.name
                        logoUrl: parent.logoUrl
                        favorite: liveModel.favoritesRevision >= 0 && liveModel.isFavorite(parent.channelId)
                        onClicked: liveModel.playResult(index)
                        onMenuRequested: tileMenu.openFor(-1, index)
                    }
                }
            }
            Column {
                objectName: "noResults"
                anchors.top: parent.top
                anchors.topMargin: 80
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 10
                visible: liveModel.state === "browsing" && liveModel.showingResults && liveModel.results.count === 0
                SymbolIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    symbol: "magnifyingglass"
                    size: 32
                    color: Brand.inkSubtle
                }
                Text {
                    objectName: "noResultsTitle"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: liveModel.searching ? "جارٍ البحث…" : "لا توجد قنوات"
                    textFormat: Text.PlainText
                    font.family: Brand.fontFamily
                    font.weight: Font.DemiBold
                    font.pixelSize: 16
                    color: Brand.ink
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: !liveModel.searching
                    text: "جرّب اسماً آخر — مثل beIN أو MBC"
                    textFormat: Text.PlainText
                    font.family: Brand.fontFamily
                    font.pixelSize: 14
                    color: Brand.inkMuted
                }
            }

            Column {
                objectName: "loadFailed"
                anchors.centerIn: parent
                spacing: 14
                visible: liveModel.state === "failed"
                SymbolIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    symbol: "tv.slash"
                    size: 40
                    color: Brand.inkSubtle
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "تعذّر تحميل القنوات"
                    textFormat: Text.PlainText
                    font.family: Brand.fontFamily
                    font.weight: Font.DemiBold
                    font.pixelSize: 17
                    color: Brand.ink
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "تحقق من اتصالك بالإنترنت وحاول مرة أخرى."
                    textFormat: Text.PlainText
                    font.family: Brand.fontFamily
                    font.pixelSize: 14
                    color: Brand.inkMuted
                }
                VezlButton {
                    objectName: "retryButton"
                    anchors.horizontalCenter: parent.horizontalCenter
                    kind: "glass"
                    symbol: "arrow.clockwise"
                    text: "إعادة المحاولة"
                    onClicked: liveModel.retry()
                }
            }

            Spinner {
                objectName: "loadingSpinner"
                anchors.centerIn: parent
                width: 48
                height: 48
                visible: liveModel.state === "loading"
                running: visible
            }
        }
    }

    // The tile menu: a rail's tile (its row and place) or a result (row -1 and its place).
    Menu {
        id: tileMenu
        objectName: "tileMenu"
        property int rail: -1
        property int tile: -1
        property bool favorite: false
        function openFor(railRow, index) {
            rail = railRow
            tile = index
            favorite = liveModel.isFavoriteAt(railRow, index)
            popup()
        }
        MenuItem {
            objectName: "toggleFavorite"
            text: tileMenu.favorite ? "إزالة من المفضلة" : "أضف إلى المفضلة"
            icon.source: "image://icon/" + (tileMenu.favorite ? "star.slash" : "star") + "?w=400&c=ffffff"
            onTriggered: {
                if (tileMenu.rail < 0) liveModel.toggleFavoriteResult(tileMenu.tile)
                else liveModel.toggleFavoriteInRail(tileMenu.rail, tileMenu.tile)
            }
        }
    }
}
