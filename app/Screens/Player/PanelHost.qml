import QtQuick
import Vezl.Player

// The open side panel in its card, or nothing. A panel's choice closes it (panelDone).
Item {
    id: host
    required property PlayerModel player
    required property PlayerScreenModel screen
    readonly property int panel: screen.activePanel

    objectName: "panelHost"
    implicitWidth: loader.item ? loader.item.implicitWidth : 0
    implicitHeight: loader.item ? loader.item.implicitHeight : 0
    visible: panel !== PlayerScreenModel.None

    Loader {
        id: loader
        sourceComponent: {
            switch (host.panel) {
            case PlayerScreenModel.Subs: return subs
            case PlayerScreenModel.Audio: return audio
            case PlayerScreenModel.Speed: return speed
            case PlayerScreenModel.Sources: return sources
            case PlayerScreenModel.Stats: return stats
            }
            return null
        }
    }

    Component {
        id: subs
        PlayerPanel {
            objectName: "subtitlePanel"
            maxWidth: 400
            maxHeight: 340
            SubtitlePanel { width: parent.width; player: host.player; screen: host.screen }
        }
    }
    Component {
        id: audio
        PlayerPanel {
            objectName: "audioPanel"
            maxWidth: 320
            maxHeight: 340
            AudioPanel { width: parent.width; player: host.player; screen: host.screen }
        }
    }
    Component {
        id: speed
        PlayerPanel {
            objectName: "speedPanel"
            maxWidth: 200
            maxHeight: 340
            SpeedPanel { width: parent.width; player: host.player; screen: host.screen }
        }
    }
    Component {
        id: sources
        PlayerPanel {
            objectName: "sourcesPanel"
            maxWidth: 360
            maxHeight: 340
            SourcesPanel { width: parent.width; player: host.player; screen: host.screen }
        }
    }
    Component {
        id: stats
        PlayerPanel {
            objectName: "statsPanel"
            maxWidth: 340
            maxHeight: 340
            StatsPanel { width: parent.width; player: host.player }
        }
    }
}
