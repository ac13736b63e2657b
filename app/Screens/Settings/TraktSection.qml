import QtQuick
import QtQuick.Controls.Basic
import Vezl.UI
import Vezl.App
import Vezl.Settings

// The Trakt account in one row: linked (the user name, a spinner while syncing, sync and
// manage) or not (the link button).
SettingsCard {
    id: card
    required property AppEnvironment env
    signal openRequested()

    objectName: "traktSection"
    title: "Trakt"
    note: trakt.note

    TraktCardModel {
        id: trakt
        env: card.env
    }

    Item {
        width: parent.width
        height: 38
        visible: trakt.linked
        Row {
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            spacing: 12
            SymbolIcon {
                anchors.verticalCenter: parent.verticalCenter
                symbol: "checkmark.seal.fill"
                size: 16
                color: Brand.red
            }
            Text {
                objectName: "traktUser"
                anchors.verticalCenter: parent.verticalCenter
                text: "@" + trakt.username
                textFormat: Text.PlainText
                LayoutMirroring.enabled: false
                color: Brand.ink
                font.family: Brand.fontFamily
                font.weight: Font.Medium
                font.pixelSize: 14
            }
            Spinner {
                objectName: "traktCardSpinner"
                anchors.verticalCenter: parent.verticalCenter
                visible: trakt.syncing
                running: visible
                implicitWidth: 18
                implicitHeight: 18
            }
        }
        Row {
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            spacing: 12
            VezlButton {
                objectName: "traktCardSync"
                kind: "glass"
                symbol: "arrow.triangle.2.circlepath"
                text: "مزامنة الآن"
                onClicked: trakt.syncNow()
            }
            VezlButton {
                objectName: "traktManage"
                kind: "glass"
                symbol: "gearshape"
                text: "إدارة"
                onClicked: card.openRequested()
            }
        }
    }
    VezlButton {
        objectName: "traktLink"
        anchors.left: parent.left
        visible: !trakt.linked
        kind: "primary"
        symbol: "link"
        text: "ربط حساب Trakt"
        onClicked: card.openRequested()
    }
}
