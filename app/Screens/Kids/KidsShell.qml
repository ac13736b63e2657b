import QtQuick
import QtQuick.Controls.Basic
import Vezl.UI
import Vezl.App
import Vezl.Shell
import Vezl.Detail
import Vezl.Kids

// The whole window while a kids profile is active: a slim top bar (logo, the kids badge, the
// back button while a series page is open, two tabs, the profile chip) over the tab's page,
// with series pages pushed over it. Without an add-on that serves the dubbed catalogue both
// tabs show why the section is empty and how to leave it.
Rectangle {
    id: kids
    required property VezlApp app
    readonly property alias model: shellModel
    signal switchProfile()

    readonly property bool hasAddon: app.env.prefs.hasDubbedAddon

    objectName: "kidsShell"
    color: Brand.surface

    KidsShellModel {
        id: shellModel
        objectName: "kidsShellModel"
        app: kids.app
    }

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

            BarLogo {
                anchors.verticalCenter: parent.verticalCenter
                trailingSpace: 10
            }

            // The badge, with 12 points on its trailing side.
            Item {
                anchors.verticalCenter: parent.verticalCenter
                width: badge.width + 12
                height: badge.height
                Glass {
                    id: badge
                    objectName: "kidsBadge"
                    anchors.left: parent.left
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

            BarBackButton {
                anchors.verticalCenter: parent.verticalCenter
                buttonName: "kidsBackButton"
                shown: shellModel.depth > 0
                onBack: shellModel.back()
            }

            TabStrip {
                anchors.verticalCenter: parent.verticalCenter
                namePrefix: "kidsTab_"
                underlineName: "kidsActiveUnderline"
                model: ListModel {
                    ListElement { key: "browse"; title: "الرئيسية" }
                    ListElement { key: "myList"; title: "قائمتي" }
                }
                current: shellModel.tab
                hovered: shellModel.hovered
                onActivated: (key) => shellModel.selectTab(key)
                onPointerEntered: (key) => shellModel.hovered = key
                onPointerLeft: (key) => shellModel.leaveTab(key)
            }

            ProfileChip {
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

    Item {
        id: stack
        objectName: "kidsPageStack"
        anchors.top: topBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        clip: true

        // The tab's page stays under a pushed series page, so going back finds the grid as it
        // was; a tab shown again is built anew.
        Loader {
            id: content
            objectName: "kidsContent"
            anchors.fill: parent
            visible: shellModel.depth === 0
            sourceComponent: !kids.hasAddon ? addonNeeded : (shellModel.tab === "myList" ? myList : browse)
        }

        Repeater {
            model: shellModel.pages
            delegate: Item {
                id: pushed
                required property int index
                required property string slug
                required property string seriesId
                required property string title
                required property string kind
                objectName: "kidsSeriesPage_" + index
                anchors.fill: parent
                visible: index === shellModel.depth - 1
                DubbedDetailPage {
                    id: seriesPage
                    anchors.fill: parent
                    env: kids.app.env
                    slug: pushed.slug
                    seriesId: pushed.seriesId
                    seriesTitle: pushed.title
                    kind: pushed.kind
                }
                Connections {
                    target: seriesPage.model
                    function onPlayChosen(route) { shellModel.play(route) }
                }
            }
        }
    }

    Component {
        id: addonNeeded
        KidsAddonNeededView { onSwitchProfile: kids.switchProfile() }
    }
    Component {
        id: browse
        KidsCatalogueView {
            env: kids.app.env
            onChosen: (series) => shellModel.open(series)
        }
    }
    Component {
        id: myList
        KidsMyListView {
            env: kids.app.env
            onChosen: (series) => shellModel.open(series)
        }
    }
}
