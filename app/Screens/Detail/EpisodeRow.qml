import QtQuick
import QtQuick.Controls.Basic
import Vezl.UI
import Vezl.Detail

// One episode of a series page: the still with the progress bar (in progress) or the watched
// badge, the number and name, the overview, the percentage and the play symbol. A click plays
// from the resume point; the secondary click opens the menu; resting on the row asks the page
// to prefetch its streams.
AbstractButton {
    id: row
    required property DetailPageModel page
    required property int index
    required property string title
    required property string overview
    required property string stillUrl
    required property string watchState
    required property real fraction
    required property string percent

    objectName: "episodeRow_" + index
    hoverEnabled: true
    padding: 10
    onHoveredChanged: row.page.hoverEpisode(row.index, row.hovered)
    onClicked: row.page.playEpisode(row.index)

    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: menu.popup()
    }

    background: Rectangle {
        radius: 12
        color: Brand.surfaceElev
        opacity: row.hovered ? 1 : 0.8
    }

    contentItem: Row {
        spacing: 14
        Item {
            id: still
            width: 142
            height: 80
            anchors.verticalCenter: parent.verticalCenter
            RemoteImage {
                anchors.fill: parent
                radius: 8
                url: row.stillUrl
                contentMode: "fill"
            }
            Item {
                objectName: "progressBar"
                visible: row.watchState === "progress"
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: 3
                LayoutMirroring.enabled: false
                LayoutMirroring.childrenInherit: true
                Rectangle {
                    anchors.fill: parent
                    color: Qt.rgba(1, 1, 1, 0.25)
                }
                Rectangle {
                    objectName: "progressFill"
                    anchors.left: parent.left
                    anchors.top: parent.top
                    anchors.bottom: parent.bottom
                    width: parent.width * Math.min(Math.max(row.fraction, 0), 1)
                    color: Brand.red
                }
            }
            Item {
                objectName: "watchedBadge"
                visible: row.watchState === "watched"
                anchors.top: parent.top
                anchors.right: parent.right
                anchors.margins: 5
                width: 14
                height: 14
                Rectangle {
                    anchors.centerIn: parent
                    width: 13
                    height: 13
                    radius: 6.5
                    color: Brand.red
                }
                SymbolIcon {
                    anchors.centerIn: parent
                    symbol: "checkmark"
                    size: 10
                    weight: 700
                    color: "white"
                }
            }
            Rectangle {
                anchors.fill: parent
                radius: 8
                color: "transparent"
                border.width: 1
                border.color: Brand.glassStroke
            }
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: row.availableWidth - still.width - tail.width - 28
            spacing: 4
            Text {
                objectName: "episodeTitle"
                width: parent.width
                text: row.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                horizontalAlignment: Text.AlignLeft
                font.family: Brand.fontFamily
                font.weight: Font.Medium
                font.pixelSize: 15
                color: row.watchState === "watched" ? Brand.inkMuted : Brand.ink
            }
            Text {
                width: parent.width
                visible: text.length > 0
                text: row.overview
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                horizontalAlignment: Text.AlignLeft
                font.family: Brand.fontFamily
                font.pixelSize: 12
                color: Brand.inkSubtle
            }
        }
        Row {
            id: tail
            anchors.verticalCenter: parent.verticalCenter
            spacing: 10
            Text {
                anchors.verticalCenter: parent.verticalCenter
                visible: row.watchState === "progress"
                text: row.percent
                textFormat: Text.PlainText
                font.family: Brand.fontFamily
                font.pixelSize: 11
                color: Brand.inkSubtle
            }
            SymbolIcon {
                anchors.verticalCenter: parent.verticalCenter
                visible: row.page.playEnabled
                symbol: "play.circle.fill"
                size: 22
                weight: 400
                color: Brand.red
                opacity: row.hovered ? 1 : 0.85
            }
        }
    }

    Menu {
        id: menu
        objectName: "episodeMenu"
        MenuItem {
            objectName: "restartEpisode"
            visible: row.watchState === "progress" && row.page.playEnabled
            height: visible ? implicitHeight : 0
            text: "تشغيل من البداية"
            icon.source: "image://icon/arrow.counterclockwise?w=400&c=ffffff"
            onTriggered: row.page.restartEpisode(row.index)
        }
        MenuItem {
            objectName: "markUnwatched"
            visible: row.watchState === "watched"
            height: visible ? implicitHeight : 0
            text: "تحديد كغير مُشاهد"
            icon.source: "image://icon/circle?w=400&c=ffffff"
            onTriggered: row.page.markUnwatched(row.index)
        }
        MenuItem {
            objectName: "markWatched"
            visible: row.watchState !== "watched"
            height: visible ? implicitHeight : 0
            text: "تحديد كمُشاهد"
            icon.source: "image://icon/checkmark.circle?w=400&c=ffffff"
            onTriggered: row.page.markWatched(row.index)
        }
    }

    HandCursor {}
}
