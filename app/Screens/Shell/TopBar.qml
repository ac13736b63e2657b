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

    height: 56
    color: Brand.surface

    Row {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 18
        anchors.rightMargin: 18
        spacing: 2

        BarLogo {
            anchors.verticalCenter: parent.verticalCenter
            trailingSpace: 18
        }

        BarBackButton {
            anchors.verticalCenter: parent.verticalCenter
            shown: bar.nav.depth > 0
            onBack: bar.nav.pop()
        }

        TabStrip {
            anchors.verticalCenter: parent.verticalCenter
            model: bar.nav.sections
            current: bar.nav.section
            hovered: bar.shellModel.hovered
            onActivated: (key) => bar.shellModel.selectTab(key)
            onPointerEntered: (key) => bar.shellModel.hovered = key
            onPointerLeft: (key) => bar.shellModel.leaveTab(key)
        }

        ProfileChip {
            anchors.verticalCenter: parent.verticalCenter
            profile: bar.app.env.activeProfileRecord
            onActivated: bar.app.switchProfile()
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
