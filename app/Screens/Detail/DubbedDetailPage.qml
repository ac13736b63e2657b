import QtQuick
import QtQuick.Controls.Basic
import Vezl.UI
import Vezl.App
import Vezl.Detail

// The page of one dubbed series: poster, title, the "مدبلج" pill and the list toggle, then the
// grid of its episodes (a spinner while they load, a retry after a failure). The page plays
// nothing: a chosen episode leaves through the model's playChosen, for the kids shell to play.
Rectangle {
    id: page
    required property AppEnvironment env
    required property string slug
    required property string seriesId
    required property string seriesTitle
    required property string kind
    readonly property alias model: dubbed

    objectName: "dubbedDetailPage"
    color: Brand.surface

    DubbedDetailModel {
        id: dubbed
        objectName: "dubbedDetailModel"
        env: page.env
        slug: page.slug
        seriesId: page.seriesId
        title: page.seriesTitle
        kind: page.kind
    }
    Component.onCompleted: dubbed.load()

    Flickable {
        id: scroll
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.height
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn }

        Column {
            id: column
            width: scroll.width
            spacing: 24
            bottomPadding: 48

            Row {
                objectName: "dubbedHeader"
                x: 36
                topPadding: 32
                width: parent.width - 72
                spacing: 20
                Item {
                    width: 150
                    height: 210
                    RemoteImage {
                        objectName: "dubbedPoster"
                        anchors.fill: parent
                        radius: 12
                        url: dubbed.posterUrl
                        contentMode: "fill"
                    }
                    Rectangle {
                        anchors.fill: parent
                        radius: 12
                        color: "transparent"
                        border.width: 1
                        border.color: Brand.glassStroke
                    }
                }
                Column {
                    width: parent.width - 170
                    spacing: 12
                    Text {
                        objectName: "dubbedTitle"
                        width: parent.width
                        text: dubbed.title
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        maximumLineCount: 3
                        elide: Text.ElideRight
                        horizontalAlignment: Text.AlignLeft
                        font.family: Brand.fontFamily
                        font.weight: Font.Bold
                        font.pixelSize: 34
                        color: Brand.ink
                    }
                    // A column keeps its children at its left edge in either direction;
                    // these two are anchored to the leading edge instead.
                    MetaPill {
                        objectName: "dubbedPill"
                        anchors.left: parent.left
                        text: "مدبلج"
                    }
                    VezlButton {
                        objectName: "dubbedListButton"
                        anchors.left: parent.left
                        kind: "glass"
                        text: dubbed.inList ? "في قائمتي" : "أضف لقائمتي"
                        symbol: dubbed.inList ? "checkmark" : "plus"
                        onClicked: dubbed.toggleList()
                    }
                }
            }

            GridView {
                id: grid
                objectName: "dubbedEpisodes"
                visible: dubbed.state === "list"
                x: 36
                width: parent.width - 72
                readonly property int columns: Math.max(1, Math.floor((width + 14) / (150 + 14)))
                cellWidth: Math.min(200 + 14, width / columns)
                cellHeight: 44 + 12
                height: Math.ceil(count / columns) * cellHeight
                interactive: false
                model: dubbed.episodes
                delegate: AbstractButton {
                    id: episode
                    required property int index
                    required property string label
                    objectName: "dubbedEpisode_" + index
                    width: grid.cellWidth - 14
                    height: 44
                    hoverEnabled: true
                    leftPadding: 14
                    rightPadding: 14
                    contentItem: Row {
                        spacing: 8
                        SymbolIcon {
                            objectName: "episodeMark"
                            anchors.verticalCenter: parent.verticalCenter
                            symbol: "play.circle.fill"
                            size: 18
                            color: Brand.red
                        }
                        Text {
                            objectName: "episodeLabel"
                            anchors.verticalCenter: parent.verticalCenter
                            text: episode.label
                            textFormat: Text.PlainText
                            font.family: Brand.fontFamily
                            font.weight: Font.Medium
                            font.pixelSize: 14
                            color: Brand.ink
                        }
                    }
                    background: Rectangle {
                        radius: 10
                        color: Brand.surfaceElev
                    }
                    onClicked: dubbed.play(episode.index)
                    HandCursor {}
                }
            }
            Text {
                objectName: "dubbedEmpty"
                visible: dubbed.state === "empty"
                x: 36
                text: "لا توجد حلقات"
                textFormat: Text.PlainText
                font.family: Brand.fontFamily
                font.pixelSize: 15
                color: Brand.inkMuted
            }
            Column {
                objectName: "dubbedFailed"
                visible: dubbed.state === "failed"
                width: parent.width
                topPadding: 40
                spacing: 10
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "تعذّر تحميل الحلقات"
                    textFormat: Text.PlainText
                    font.family: Brand.fontFamily
                    font.pixelSize: 15
                    color: Brand.inkMuted
                }
                VezlButton {
                    objectName: "dubbedRetry"
                    anchors.horizontalCenter: parent.horizontalCenter
                    kind: "glass"
                    text: "إعادة المحاولة"
                    symbol: "arrow.clockwise"
                    onClicked: dubbed.load()
                }
            }
            Item {
                objectName: "dubbedSpinner"
                visible: dubbed.state === "loading"
                width: parent.width
                height: 60 + 48
                Spinner {
                    anchors.horizontalCenter: parent.horizontalCenter
                    anchors.bottom: parent.bottom
                    width: 48
                    height: 48
                    running: parent.visible
                }
            }
        }
    }
}
