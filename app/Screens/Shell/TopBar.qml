pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import Vezl.UI
import Vezl.App
import Vezl.Shell

// The shell's top bar, 56 points high, leading edge first: logo, back button, tabs, profile.
Rectangle {
    id: bar
    required property VezlApp app
    required property ShellModel shellModel
    readonly property Navigator nav: app.nav
    property Item activeTab: null

    height: 56
    color: Brand.surface

    Row {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 18
        anchors.rightMargin: 18
        spacing: 2

        Text {
            id: logo
            anchors.verticalCenter: parent.verticalCenter
            leftPadding: 18
            rightPadding: 4
            text: "ڤيزل"
            textFormat: Text.PlainText
            color: Brand.red
            font.family: Brand.fontFamily
            font.weight: Font.Bold
            font.pixelSize: 20
            Accessible.name: "ڤيزل"
            Accessible.role: Accessible.Graphic
        }

        Item {
            id: backSlot
            anchors.verticalCenter: parent.verticalCenter
            width: bar.nav.depth > 0 ? 38 : 0
            height: 30
            Behavior on width { NumberAnimation { duration: Brand.springDuration; easing.type: Easing.OutBack; easing.overshoot: Brand.springOvershoot } }

            Button {
                id: backButton
                objectName: "backButton"
                anchors.verticalCenter: parent.verticalCenter
                width: 30
                height: 30
                enabled: bar.nav.depth > 0
                opacity: bar.nav.depth > 0 ? 1 : 0
                scale: bar.nav.depth > 0 ? 1 : 0.00001
                visible: opacity > 0
                focusPolicy: Qt.StrongFocus
                Behavior on opacity { NumberAnimation { duration: 200 } }
                Behavior on scale { NumberAnimation { duration: Brand.springDuration; easing.type: Easing.OutBack; easing.overshoot: Brand.springOvershoot } }
                Accessible.name: "رجوع"
                ToolTip.visible: hovered
                ToolTip.text: "رجوع"
                ToolTip.delay: 600
                hoverEnabled: true
                onClicked: bar.nav.pop()
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                background: Glass {
                    shape: "circle"
                    border.width: backButton.visualFocus ? 2 : 1
                    border.color: backButton.visualFocus ? Brand.ink : Brand.glassStroke
                }
                contentItem: Item {
                    SymbolIcon {
                        anchors.centerIn: parent
                        symbol: "chevron.right"
                        size: 15
                        weight: 600
                    }
                }
                HandCursor {}
            }
        }

        Repeater {
            model: bar.nav.sections
            delegate: SectionTab {
                id: tabItem
                required property string key
                required title
                objectName: "tab_" + key
                anchors.verticalCenter: parent.verticalCenter
                active: bar.nav.section === key
                onActiveChanged: if (active) bar.activeTab = tabItem
                Component.onCompleted: if (active) bar.activeTab = tabItem
                highlighted: active || bar.shellModel.hovered === key
                onActivated: bar.shellModel.selectTab(key)
                onHoverChanged: (inside) => {
                    if (inside)
                        bar.shellModel.hovered = key
                    else
                        bar.shellModel.leaveTab(key)
                }
            }
        }

        ProfileChip {
            objectName: "profileChip"
            anchors.verticalCenter: parent.verticalCenter
            leftPadding: 10
            profile: bar.app.env.activeProfileRecord
            onActivated: bar.app.switchProfile()
        }
    }

    // One underline for all tabs, so it glides from the old tab to the new one.
    Rectangle {
        id: underline
        objectName: "activeUnderline"
        property bool placed: false
        readonly property Item target: bar.activeTab ? bar.activeTab.underlineSlot : null
        visible: target !== null
        width: 22
        height: 2.5
        radius: 1.25
        color: Brand.red
        x: target ? row.x + bar.activeTab.x + target.parent.x + target.x : 0
        y: target ? row.y + bar.activeTab.y + target.parent.y + target.y : 0
        onTargetChanged: if (target) Qt.callLater(() => underline.placed = true)
        Behavior on x {
            enabled: underline.placed
            NumberAnimation { duration: Brand.springDuration; easing.type: Easing.OutBack; easing.overshoot: Brand.springOvershoot }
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
