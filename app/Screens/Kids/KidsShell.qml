import QtQuick
import QtQuick.Controls.Basic
import Vezl.UI
import Vezl.App
import Vezl.Shell

// The whole window while a kids profile is active: a slim top bar (logo, the kids badge, two
// tabs, the profile chip) over the tab's page. Without an add-on that serves the dubbed
// catalogue both tabs show why the section is empty and how to leave it.
Rectangle {
    id: kids
    required property VezlApp app
    signal switchProfile()

    // "browse" or "myList"; a tab shown again is built anew, so browsing starts over.
    property string tab: "browse"
    readonly property bool hasAddon: app.env.prefs.hasDubbedAddon

    objectName: "kidsShell"
    color: Brand.surface

    Rectangle {
        id: topBar
        objectName: "kidsTopBar"
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        height: 56
        color: Brand.surface

        Row {
            anchors.fill: parent
            anchors.leftMargin: 18
            anchors.rightMargin: 18
            spacing: 2

            Text {
                anchors.verticalCenter: parent.verticalCenter
                leftPadding: 10
                rightPadding: 4
                text: "ڤيزل"
                textFormat: Text.PlainText
                color: Brand.red
                font.family: Brand.fontFamily
                font.weight: Font.Bold
                font.pixelSize: 18
                Accessible.name: "ڤيزل"
                Accessible.role: Accessible.Graphic
            }

            Item {
                anchors.verticalCenter: parent.verticalCenter
                width: badge.width + 12
                height: badge.height
                Glass {
                    id: badge
                    objectName: "kidsBadge"
                    width: badgeText.implicitWidth + 18
                    height: badgeText.implicitHeight + 8
                    Text {
                        id: badgeText
                        anchors.centerIn: parent
                        text: "الأطفال"
                        textFormat: Text.PlainText
                        color: Brand.inkMuted
                        font.family: Brand.fontFamily
                        font.weight: Font.DemiBold
                        font.pixelSize: 13
                    }
                }
            }

            Repeater {
                model: [{ key: "browse", title: "الرئيسية" }, { key: "myList", title: "قائمتي" }]
                delegate: SectionTab {
                    required property var modelData
                    objectName: "kidsTab_" + modelData.key
                    anchors.verticalCenter: parent.verticalCenter
                    title: modelData.title
                    active: kids.tab === modelData.key
                    onActivated: kids.tab = modelData.key
                }
            }

            Item { width: 10; height: 1 }

            ProfileChip {
                objectName: "profileChip"
                anchors.verticalCenter: parent.verticalCenter
                profile: kids.app.env.activeProfileRecord
                onActivated: kids.switchProfile()
            }
        }

        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 1
            color: Brand.glassStroke
        }
    }

    Loader {
        id: content
        objectName: "kidsContent"
        anchors.top: topBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        clip: true
        sourceComponent: !kids.hasAddon ? addonNeeded : (kids.tab === "myList" ? myList : browse)
    }

    Component {
        id: addonNeeded
        KidsAddonNeededView { onSwitchProfile: kids.switchProfile() }
    }
    Component {
        id: browse
        PlaceholderPage { objectName: "kidsBrowse"; title: "الرئيسية" }
    }
    Component {
        id: myList
        PlaceholderPage { objectName: "kidsMyList"; title: "قائمتي" }
    }
}
