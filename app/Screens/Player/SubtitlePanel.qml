import QtQuick
import QtQuick.Controls.Basic
import Vezl.UI
import Vezl.Player

// Subtitles during playback: the language chips and the delay (both leave the panel open),
// switching subtitles off, a track inside the file (own engine only), or an outside subtitle
// found for the title (these three close the panel).
Column {
    id: panel
    required property PlayerModel player
    required property PlayerScreenModel screen

    readonly property var engine: player.engine
    readonly property bool own: player.engineIsBrisen && engine !== null
    readonly property var tracks: own ? engine.embeddedSubtitleOptions : null
    readonly property int trackCount: tracks ? tracks.count : 0
    readonly property int activeTrack: own ? engine.activeEmbeddedSubtitleId : -1

    component OffsetButton: Rectangle {
        id: offsetButton
        property string symbol
        signal clicked()
        width: 24
        height: 24
        radius: 12
        color: Brand.glassFill
        SymbolIcon {
            anchors.centerIn: parent
            symbol: offsetButton.symbol
            size: 13
            weight: 700
            color: Brand.ink
        }
        HandCursor {}
        MouseArea {
            anchors.fill: parent
            onClicked: offsetButton.clicked()
        }
    }

    Item {
        width: parent.width
        implicitHeight: Math.max(chips.implicitHeight, topRow.implicitHeight) + 20
        Row {
            id: chips
            anchors.left: parent.left
            anchors.leftMargin: 14
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            Repeater {
                model: ListModel {
                    ListElement { code: "ar"; label: "العربية" }
                    ListElement { code: "en"; label: "الإنجليزية" }
                }
                delegate: Rectangle {
                    id: chip
                    required property string code
                    required property string label
                    readonly property bool selected: code === panel.player.activeSubLang
                    objectName: "langChip_" + code
                    width: chipText.implicitWidth + 24
                    height: chipText.implicitHeight + 12
                    radius: height / 2
                    color: selected ? Brand.red : Brand.glassFill
                    Text {
                        id: chipText
                        anchors.centerIn: parent
                        text: chip.label
                        textFormat: Text.PlainText
                        color: chip.selected ? "white" : Brand.inkMuted
                        font.family: Brand.fontFamily
                        font.weight: Font.Medium
                        font.pixelSize: 12
                    }
                    HandCursor {}
                    MouseArea {
                        anchors.fill: parent
                        onClicked: panel.player.selectSubtitleLanguage(chip.code)
                    }
                }
            }
        }
        Row {
            id: topRow
            anchors.right: parent.right
            anchors.rightMargin: 14
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "التوقيت"
                textFormat: Text.PlainText
                color: Brand.inkMuted
                font.family: Brand.fontFamily
                font.pixelSize: 11
            }
            OffsetButton {
                objectName: "delayDownButton"
                anchors.verticalCenter: parent.verticalCenter
                symbol: "minus"
                onClicked: {
                    panel.player.subtitleOffsetMs = panel.player.subtitleOffsetMs - 250
                    panel.player.pushPiPSubtitle()
                }
            }
            Text {
                objectName: "delayLabel"
                anchors.verticalCenter: parent.verticalCenter
                width: 52
                horizontalAlignment: Text.AlignHCenter
                text: PlayerFormat.delayOf(panel.player.subtitleOffsetMs)
                textFormat: Text.PlainText
                color: Brand.inkMuted
                font.family: Brand.fontFamily
                font.pixelSize: 11
            }
            OffsetButton {
                objectName: "delayUpButton"
                anchors.verticalCenter: parent.verticalCenter
                symbol: "plus"
                onClicked: {
                    panel.player.subtitleOffsetMs = panel.player.subtitleOffsetMs + 250
                    panel.player.pushPiPSubtitle()
                }
            }
        }
    }
    Rectangle {
        width: parent.width
        height: 1
        color: Brand.glassStroke
    }
    PanelRow {
        objectName: "subsOffRow"
        label: "إيقاف الترجمة"
        active: PlayerRules.offRowActive(panel.player.subsOff)
        onClicked: panel.screen.chooseSubtitlesOff()
    }
    PanelSectionLabel {
        visible: panel.trackCount > 0
        text: "من الملف"
    }
    Repeater {
        model: panel.tracks
        delegate: PanelRow {
            required property int trackId
            required label
            required property string languageCode
            required property bool isBitmap
            required property bool isForced
            required property bool isSdh
            required property int index
            objectName: "trackRow" + index
            badges: PlayerFormat.trackBadgesOf(languageCode, isBitmap, isForced, isSdh)
            active: PlayerRules.embeddedRowActive(panel.player.subsOff, panel.activeTrack, trackId)
            onClicked: panel.screen.chooseEmbeddedSubtitle(trackId)
        }
    }
    Row {
        objectName: "tracksLoading"
        visible: panel.own && panel.trackCount === 0 && panel.engine.embeddedSubtitlesLoading
        leftPadding: 14
        rightPadding: 14
        topPadding: 8
        bottomPadding: 8
        spacing: 8
        Spinner {
            anchors.verticalCenter: parent.verticalCenter
            width: 16
            height: 16
            running: parent.visible
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "جارٍ قراءة ترجمات الملف…"
            textFormat: Text.PlainText
            color: Brand.inkMuted
            font.family: Brand.fontFamily
            font.pixelSize: 12
        }
    }
    PanelSectionLabel {
        visible: panel.trackCount > 0 && panel.player.subCandidates.count > 0
        text: "خارجية"
    }
    Repeater {
        model: panel.player.subCandidates
        delegate: PanelRow {
            required property string candidateId
            required property string title
            required property string source
            required property string language
            required property bool forced
            required property bool hi
            required property int index
            objectName: "candidateRow" + index
            label: PlayerRules.candidateLabel(title, source)
            badges: PlayerFormat.badgesOf(language, forced, hi)
            active: PlayerRules.externalRowActive(panel.player.subsOff, panel.player.activeSubId, candidateId,
                                                  panel.own, panel.activeTrack)
            onClicked: panel.screen.chooseSubtitle(candidateId)
        }
    }
    Text {
        objectName: "noSubtitles"
        anchors.left: parent.left
        visible: panel.player.subCandidates.count === 0
        leftPadding: 14
        rightPadding: 14
        topPadding: 10
        bottomPadding: 10
        text: "لا توجد ترجمات"
        textFormat: Text.PlainText
        color: Brand.inkMuted
        font.family: Brand.fontFamily
        font.pixelSize: 13
    }
}
