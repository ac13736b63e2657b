import QtQuick
import QtQuick.Controls.Basic
import Vezl.UI
import Vezl.Player

// The chrome's lower line, left to right: the transport buttons (channel buttons on a live
// channel, ten-second seeks otherwise, and the next episode when there is one), the volume,
// then the subtitles, audio, speed, aspect and sources buttons.
Item {
    id: controls
    required property PlayerModel player
    required property PrefsStore prefs
    required property PlayerScreenModel screen
    readonly property bool live: player.isLiveChannel
    readonly property int panel: screen.activePanel

    implicitHeight: 46

    Row {
        id: transport
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        spacing: 6

        PlayerIconButton {
            objectName: "channelDownButton"
            anchors.verticalCenter: parent.verticalCenter
            visible: controls.live
            symbol: "chevron.down"
            help: "القناة السابقة (↓)"
            size: 16
            onClicked: controls.screen.zap(-1)
        }
        PlayerIconButton {
            objectName: "seekBackButton"
            anchors.verticalCenter: parent.verticalCenter
            visible: !controls.live
            symbol: "gobackward.10"
            help: "١٠ ثوانٍ للخلف (←)"
            size: 18
            onClicked: controls.screen.seekBy(-10)
        }
        Item {
            objectName: "playPauseButton"
            anchors.verticalCenter: parent.verticalCenter
            width: 46
            height: 46
            SymbolIcon {
                anchors.centerIn: parent
                symbol: controls.player.status === "playing" ? "pause.fill" : "play.fill"
                size: 30
                weight: 600
                color: "white"
            }
            HoverHandler { id: playHover; cursorShape: Qt.PointingHandCursor }
            MouseArea {
                anchors.fill: parent
                onClicked: controls.screen.surfaceClicked(true)
            }
            ToolTip.visible: playHover.hovered
            ToolTip.text: "تشغيل/إيقاف (مسافة)"
            ToolTip.delay: 600
        }
        PlayerIconButton {
            objectName: "channelUpButton"
            anchors.verticalCenter: parent.verticalCenter
            visible: controls.live
            symbol: "chevron.up"
            help: "القناة التالية (↑)"
            size: 16
            onClicked: controls.screen.zap(1)
        }
        PlayerIconButton {
            objectName: "seekForwardButton"
            anchors.verticalCenter: parent.verticalCenter
            visible: !controls.live
            symbol: "goforward.10"
            help: "١٠ ثوانٍ للأمام (→)"
            size: 18
            onClicked: controls.screen.seekBy(10)
        }
        PlayerIconButton {
            objectName: "nextEpisodeButton"
            anchors.verticalCenter: parent.verticalCenter
            visible: !controls.live && controls.player.hasNextEpisode
            symbol: "forward.end.fill"
            help: "الحلقة التالية"
            size: 15
            // Starts the next episode; the chrome is not bumped.
            onClicked: controls.player.advanceToNextEpisode()
        }
        // The volume stands 8 points further off than the buttons stand apart.
        Item { width: 2; height: 1 }
        Row {
            objectName: "volumeCluster"
            anchors.verticalCenter: parent.verticalCenter
            spacing: 6
            PlayerIconButton {
                objectName: "muteButton"
                anchors.verticalCenter: parent.verticalCenter
                symbol: PlayerFormat.volumeIconOf(controls.player.muted, controls.player.volume)
                help: "كتم الصوت (m)"
                size: 14
                onClicked: controls.screen.toggleMute()
            }
            Slider {
                id: volumeSlider
                objectName: "volumeSlider"
                anchors.verticalCenter: parent.verticalCenter
                width: 84
                height: 18
                from: 0
                to: 1
                stepSize: 0
                focusPolicy: Qt.NoFocus
                value: controls.player.muted ? 0 : controls.player.volume
                onMoved: controls.screen.changeVolume(value)
                background: Rectangle {
                    x: volumeSlider.leftPadding
                    y: volumeSlider.topPadding + volumeSlider.availableHeight / 2 - height / 2
                    width: volumeSlider.availableWidth
                    height: 3
                    radius: 1.5
                    color: Qt.rgba(1, 1, 1, 0.2)
                    Rectangle {
                        width: volumeSlider.visualPosition * parent.width
                        height: parent.height
                        radius: 1.5
                        color: Qt.rgba(1, 1, 1, 0.85)
                    }
                }
                handle: Rectangle {
                    x: volumeSlider.leftPadding + volumeSlider.visualPosition * (volumeSlider.availableWidth - width)
                    y: volumeSlider.topPadding + volumeSlider.availableHeight / 2 - height / 2
                    width: 10
                    height: 10
                    radius: 5
                    color: "white"
                }
                HandCursor {}
            }
        }
    }

    Row {
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: 6

        PlayerIconButton {
            objectName: "subtitlesButton"
            anchors.verticalCenter: parent.verticalCenter
            visible: PlayerRules.showsSubtitlesButton(controls.player.targetId, controls.live)
            symbol: "captions.bubble"
            help: "الترجمة"
            active: PlayerRules.subtitlesButtonActive(controls.panel === PlayerScreenModel.Subs,
                    controls.player.subsOff, controls.player.engineIsBrisen && controls.player.engine !== null,
                    controls.player.engineIsBrisen && controls.player.engine !== null
                        ? controls.player.engine.activeEmbeddedSubtitleId : -1,
                    controls.player.hasResolvedSub)
            onClicked: controls.screen.togglePanel(PlayerScreenModel.Subs)
        }
        PlayerIconButton {
            objectName: "audioButton"
            anchors.verticalCenter: parent.verticalCenter
            visible: controls.player.audioOptions.count >= 2
            symbol: "speaker.wave.2"
            help: "الصوت"
            active: controls.panel === PlayerScreenModel.Audio
            onClicked: controls.screen.togglePanel(PlayerScreenModel.Audio)
        }
        Item {
            objectName: "speedButton"
            anchors.verticalCenter: parent.verticalCenter
            visible: !controls.live
            width: 40
            height: 30
            Text {
                anchors.centerIn: parent
                text: PlayerFormat.speedOf(controls.player.currentSpeed)
                textFormat: Text.PlainText
                color: PlayerRules.speedHighlighted(controls.player.currentSpeed, controls.panel === PlayerScreenModel.Speed)
                       ? Brand.red : "white"
                font.family: Brand.fontFamily
                font.weight: Font.DemiBold
                font.pixelSize: 12
            }
            HoverHandler { id: speedHover; cursorShape: Qt.PointingHandCursor }
            MouseArea {
                anchors.fill: parent
                onClicked: controls.screen.togglePanel(PlayerScreenModel.Speed)
            }
            ToolTip.visible: speedHover.hovered
            ToolTip.text: "سرعة التشغيل"
            ToolTip.delay: 600
        }
        PlayerIconButton {
            objectName: "aspectButton"
            anchors.verticalCenter: parent.verticalCenter
            readonly property bool zoomed: controls.prefs.aspectMode === "zoom"
            symbol: "aspectratio"
            help: zoomed ? "احتواء" : "تكبير"
            active: zoomed
            onClicked: controls.screen.toggleAspect()
        }
        Item {
            objectName: "sourcesButton"
            anchors.verticalCenter: parent.verticalCenter
            visible: controls.player.sources.count >= 2
            width: sourcesRow.implicitWidth + 12
            height: 30
            readonly property color tint: controls.panel === PlayerScreenModel.Sources ? Brand.red : "white"
            Row {
                id: sourcesRow
                anchors.centerIn: parent
                spacing: 5
                SymbolIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    symbol: "rectangle.stack"
                    size: 18
                    weight: 600
                    color: parent.parent.tint
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: PlayerFormat.countOf(controls.player.sources.count)
                    textFormat: Text.PlainText
                    color: parent.parent.tint
                    font.family: Brand.fontFamily
                    font.weight: Font.DemiBold
                    font.pixelSize: 11
                }
            }
            HoverHandler { id: sourcesHover; cursorShape: Qt.PointingHandCursor }
            MouseArea {
                anchors.fill: parent
                onClicked: controls.screen.togglePanel(PlayerScreenModel.Sources)
            }
            ToolTip.visible: sourcesHover.hovered
            ToolTip.text: controls.live ? "القنوات" : "المصادر"
            ToolTip.delay: 600
        }
    }
}
