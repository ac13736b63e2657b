import QtQuick
import QtQuick.Controls.Basic
import Vezl.UI
import Vezl.Detail

// A series page's season section: the season chips (from two seasons on) with the reset
// button at the end of the row, then the chosen season's episode rows, or a small spinner while
// they load.
Column {
    id: section
    required property DetailPageModel model

    objectName: "seasonSection"
    spacing: 16

    Item {
        width: section.width
        height: Math.max(chips.height, reset.visible ? reset.height : 0)
        ListView {
            id: chips
            objectName: "seasonChips"
            anchors.left: parent.left
            anchors.leftMargin: 36
            width: Math.min(contentWidth, parent.width - 72 - (reset.visible ? reset.width + 12 : 0))
            height: count > 0 ? 34 : 0
            orientation: ListView.Horizontal
            spacing: 10
            boundsBehavior: Flickable.StopAtBounds
            model: section.model.seasons
            delegate: AbstractButton {
                id: chip
                required property int index
                required property int number
                required property string label
                required property bool selected
                objectName: "seasonChip_" + number
                height: 34
                leftPadding: 16
                rightPadding: 16
                hoverEnabled: true
                focusPolicy: Qt.StrongFocus
                contentItem: Text {
                    text: chip.label
                    textFormat: Text.PlainText
                    verticalAlignment: Text.AlignVCenter
                    font.family: Brand.fontFamily
                    font.weight: Font.Medium
                    font.pixelSize: 14
                    color: chip.selected ? "white" : Brand.inkMuted
                }
                // The chosen chip's red lies on a layer of its own, shown while it is chosen
                // (a gradient bound to an object or nothing was not drawn at all).
                background: Rectangle {
                    radius: height / 2
                    color: chip.selected ? "transparent" : Brand.glassFill
                    Rectangle {
                        anchors.fill: parent
                        radius: parent.radius
                        visible: chip.selected
                        gradient: Gradient {
                            orientation: Gradient.Horizontal
                            GradientStop { position: 0; color: Brand.red }
                            GradientStop { position: 1; color: Brand.redDeep }
                        }
                    }
                }
                onClicked: section.model.chooseSeason(chip.number)
                HandCursor {}
            }
        }
        AbstractButton {
            id: reset
            objectName: "resetWatched"
            anchors.right: parent.right
            anchors.rightMargin: 36
            anchors.verticalCenter: parent.verticalCenter
            visible: section.model.showReset
            leftPadding: 11
            rightPadding: 11
            topPadding: 7
            bottomPadding: 7
            hoverEnabled: true
            contentItem: Row {
                spacing: 6
                SymbolIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    symbol: "arrow.counterclockwise"
                    size: 11
                    weight: 600
                    color: Brand.inkMuted
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "إعادة تعيين المشاهدة"
                    textFormat: Text.PlainText
                    font.family: Brand.fontFamily
                    font.weight: Font.Medium
                    font.pixelSize: 12
                    color: Brand.inkMuted
                }
            }
            background: Glass {
                shape: "capsule"
                interactive: true
            }
            onClicked: section.model.resetWatched()
            HandCursor {}
        }
    }

    Item {
        objectName: "episodesSpinner"
        visible: section.model.episodesLoading
        width: section.width
        height: 32
        Spinner {
            anchors.left: parent.left
            anchors.leftMargin: 36
            width: 28
            height: 28
            running: parent.visible
        }
    }
    Column {
        objectName: "episodeRows"
        visible: !section.model.episodesLoading
        x: 36
        width: section.width - 72
        spacing: 10
        Repeater {
            model: section.model.episodes
            delegate: EpisodeRow {
                width: parent.width
                page: section.model
            }
        }
    }
}
