pragma ComponentBehavior: Bound
import QtQuick
import Vezl.UI

// A top bar's tabs, leading edge first, 2 points apart, with the one red underline under the
// selected tab, which glides to the next tab selected. A title is in the ink colour while its
// tab is selected or under the pointer, muted otherwise. `model` gives each tab a `key` and a
// `title`; the bar's model keeps which is selected and which is hovered.
Item {
    id: strip
    property alias model: tabs.model
    property string current
    property string hovered
    // Tab items are named this plus their key.
    property string namePrefix: "tab_"
    property alias underlineName: underline.objectName
    property Item activeTab: null
    signal activated(string key)
    signal pointerEntered(string key)
    signal pointerLeft(string key)

    width: row.width
    height: row.height

    Row {
        id: row
        spacing: 2
        Repeater {
            id: tabs
            delegate: SectionTab {
                id: tabItem
                required property string key
                required title
                objectName: strip.namePrefix + key
                active: strip.current === key
                highlighted: active || strip.hovered === key
                onActiveChanged: if (active) strip.activeTab = tabItem
                Component.onCompleted: if (active) strip.activeTab = tabItem
                onActivated: strip.activated(key)
                onHoverChanged: (inside) => {
                    if (inside)
                        strip.pointerEntered(key)
                    else
                        strip.pointerLeft(key)
                }
            }
        }
    }

    Rectangle {
        id: underline
        objectName: "activeUnderline"
        property bool placed: false
        readonly property Item target: strip.activeTab ? strip.activeTab.underlineSlot : null
        visible: target !== null
        width: 22
        height: 2.5
        radius: 1.25
        color: Brand.red
        x: target ? row.x + strip.activeTab.x + target.parent.x + target.x : 0
        y: target ? row.y + strip.activeTab.y + target.parent.y + target.y : 0
        onTargetChanged: if (target) Qt.callLater(() => underline.placed = true)
        Behavior on x {
            enabled: underline.placed
            NumberAnimation { duration: Brand.springDuration; easing.type: Easing.OutBack; easing.overshoot: Brand.springOvershoot }
        }
    }
}
