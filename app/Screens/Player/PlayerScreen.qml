import QtQuick
import QtQuick.Window
import Vezl.UI
import Vezl.Player

// The full-window player over the playback model `player`: the picture, the click and hover
// surface, the loading and error overlay, the up-next card, the centre flash, the chrome (top
// bar and bottom cluster with the side panels) and the player's keys. Laid out left to right as
// a whole; the overlays and panels read right to left.
FocusScope {
    id: root
    required property PlayerModel player
    // The preferences (aspect mode, preferred speed).
    required property PrefsStore prefs
    readonly property alias screenModel: screen
    readonly property bool chromeShown: screen.chromeVisible && !player.upNextActive
    signal closed()

    objectName: "playerScreen"
    LayoutMirroring.enabled: false
    LayoutMirroring.childrenInherit: true
    focus: true

    PlayerScreenModel {
        id: screen
        player: root.player
        prefs: root.prefs
        onCloseRequested: root.closed()
        onFullScreenToggleRequested: {
            const w = root.Window.window
            if (w) w.visibility = w.visibility === Window.FullScreen ? Window.Windowed : Window.FullScreen
        }
    }

    Keys.onPressed: (event) => { event.accepted = screen.handleKey(event.key, event.modifiers) }
    Component.onCompleted: {
        root.forceActiveFocus()
        screen.appeared()
    }
    Component.onDestruction: screen.disappeared()

    // 1. background, while no video surface shows (the surface paints its own black)
    Rectangle {
        anchors.fill: parent
        color: "black"
        visible: !video.visible
    }

    // 2. video
    BrisenVideoSurface {
        id: video
        objectName: "playerVideo"
        anchors.fill: parent
        visible: root.player.playerView !== null && !root.player.pipActive
        view: root.player.playerView
        active: !root.player.pipActive
    }

    // 4. subtitles: the downloaded subtitle, or the own engine's embedded track (text and
    // pictures); none while they are off, the floating window is up or there is no engine.
    SubtitleLayerModel {
        id: subtitles
        player: root.player
        chromeVisible: screen.chromeVisible
    }
    SubtitleOverlay {
        objectName: "subtitleOverlay"
        anchors.fill: parent
        visible: subtitles.showsText
        cues: subtitles.textCues
        positionMs: subtitles.positionMs
        offsetMs: subtitles.offsetMs
        textScale: root.prefs.subtitleScale
        bottomInset: subtitles.bottomInset
        boxOpacity: root.prefs.subtitleBoxOpacity
        outline: root.prefs.subtitleOutline
        raised: root.prefs.subtitlePosition === "raised"
        baseFontSize: 38
        horizontalInset: 160
    }
    BitmapSubtitleOverlay {
        objectName: "pictureSubtitleOverlay"
        anchors.fill: parent
        visible: subtitles.showsPictures
        cues: subtitles.pictureCues
        positionMs: subtitles.positionMs
        offsetMs: subtitles.offsetMs
    }

    // 5. click and hover surface
    MouseArea {
        objectName: "playerSurface"
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: screen.cursorHidden ? Qt.BlankCursor : Qt.ArrowCursor
        onPositionChanged: (mouse) => screen.pointerMoved(mouse.x, mouse.y)
        onClicked: (mouse) => screen.surfaceTapped(mouse.x, mouse.y)
    }

    // 3. picture-in-picture placeholder: above the surface so its button takes its own clicks;
    // the rest of it lets clicks through to the surface.
    PiPPlaceholder {
        objectName: "pipPlaceholder"
        anchors.fill: parent
        visible: root.player.pipActive
        player: root.player
        screen: screen
    }

    // 6. loading and error
    LoadingOverlay {
        objectName: "loadingOverlay"
        anchors.fill: parent
        visible: opacity > 0
        opacity: root.player.showLoader && !root.player.pipActive ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }
        player: root.player
        screen: screen
    }

    // 7. up next
    Loader {
        objectName: "upNextLayer"
        anchors.fill: parent
        active: root.player.upNextActive && root.player.hasNextEpisode
        sourceComponent: UpNextCard {
            objectName: "upNextCard"
            player: root.player
        }
    }

    // 8. centre flash
    CenterFlash {
        anchors.centerIn: parent
        icon: screen.flashIcon
        flashId: screen.flashId
    }

    // 9. chrome
    Item {
        id: chrome
        objectName: "playerChrome"
        anchors.fill: parent
        opacity: root.chromeShown ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 180; easing.type: Easing.OutQuad } }

        PlayerTopBar {
            id: topBar
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.right: parent.right
            player: root.player
            screen: screen
            HoverHandler {
                onHoveredChanged: hovered ? screen.chromeEntered() : screen.chromeExited()
            }
        }

        Item {
            id: bottom
            objectName: "bottomCluster"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: cluster.implicitHeight + 44 + 18

            Rectangle {
                anchors.fill: parent
                gradient: Gradient {
                    GradientStop { position: 0; color: "transparent" }
                    GradientStop { position: 1; color: Qt.rgba(0, 0, 0, 0.78) }
                }
            }
            HoverHandler {
                onHoveredChanged: hovered ? screen.chromeEntered() : screen.chromeExited()
            }
            Column {
                id: cluster
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.leftMargin: 24
                anchors.rightMargin: 24
                anchors.bottomMargin: 18
                spacing: 10

                PanelHost {
                    anchors.right: parent.right
                    player: root.player
                    screen: screen
                }
                Loader {
                    width: parent.width
                    sourceComponent: root.player.isLiveChannel ? liveRow : scrubberRow
                }
                ControlsRow {
                    width: parent.width
                    player: root.player
                    prefs: root.prefs
                    screen: screen
                }
            }
        }
    }

    Component {
        id: scrubberRow
        ScrubberRow {
            player: root.player
            onSeek: (share) => screen.seekToFraction(share)
        }
    }
    Component {
        id: liveRow
        LiveRow {}
    }
}
