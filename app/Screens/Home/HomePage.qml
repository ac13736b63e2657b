import QtQuick
import QtQuick.Controls.Basic
import Vezl.UI
import Vezl.Home

// The home tab: the rotating hero, the continue-watching rail and the feed's rails, one below
// the other in a lazily built list, with a large spinner until the feed publishes its first
// rail. The page loads nothing; the shell keeps the feed and acts on the three signals.
Rectangle {
    id: page
    required property HomeViewModel feed
    readonly property alias screen: homeModel
    signal itemChosen(real tmdbId, string type)
    signal showChosen(real tmdbId, string type)
    signal resumeChosen(string key)

    objectName: "homePage"
    color: Brand.surface

    HomeScreenModel {
        id: homeModel
        objectName: "homeScreenModel"
        feed: page.feed
        onItemChosen: (tmdbId, type) => page.itemChosen(tmdbId, type)
        onShowChosen: (tmdbId, type) => page.showChosen(tmdbId, type)
        onResumeChosen: (key) => page.resumeChosen(key)
    }

    ListView {
        id: list
        objectName: "homeList"
        anchors.fill: parent
        model: page.feed.railItems
        spacing: 36
        cacheBuffer: 400
        boundsBehavior: Flickable.StopAtBounds
        // The hero and the continue-watching rail arrive after the list is laid out; until the
        // user scrolls, the page stays at its top as they grow.
        property bool userScrolled: false
        onMovementStarted: userScrolled = true
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

        // Whatever the keyboard reaches on the page (the hero's button and indicators, a row of
        // cards) is scrolled into view, up as well as down.
        function reveal(item) {
            let inside = false
            for (let p = item; p && !inside; p = p.parent) inside = p === list.contentItem
            if (!inside) return
            const top = item.mapToItem(list.contentItem, 0, 0).y
            const bottom = top + item.height
            if (top < list.contentY) list.contentY = Math.max(top - 24, list.originY)
            else if (bottom > list.contentY + list.height) list.contentY = bottom - list.height + 24
            else return
            list.userScrolled = true
        }
        Connections {
            target: page.Window.window
            function onActiveFocusItemChanged() {
                const item = page.Window.activeFocusItem
                if (item) list.reveal(item)
            }
        }

        header: Column {
            width: list.width
            spacing: 36
            bottomPadding: hero.visible || continueRail.visible ? 36 : 0
            onHeightChanged: if (!list.userScrolled) Qt.callLater(list.positionViewAtBeginning)

            HeroBanner {
                id: hero
                objectName: "hero"
                width: parent.width
                screen: homeModel
                visible: homeModel.heroCount > 0
            }
            ContinueWatchingRail {
                id: continueRail
                objectName: "continueRail"
                width: parent.width
                screen: homeModel
                visible: homeModel.continueWatching !== null && homeModel.continueWatching.count > 0
            }
            Item {
                objectName: "feedSpinner"
                width: parent.width
                height: 80 + 48
                visible: !page.feed.railsPresent
                Spinner {
                    anchors.horizontalCenter: parent.horizontalCenter
                    anchors.bottom: parent.bottom
                    width: 48
                    height: 48
                    running: parent.visible
                }
            }
        }

        delegate: Rail {
            id: rail
            required property int index
            objectName: "rail_" + index
            width: list.width
            onActivated: (row) => homeModel.openItem(rail.items, row)
            strip.onActiveFocusChanged: if (strip.activeFocus) list.positionViewAtIndex(rail.index, ListView.Contain)
        }

        footer: Item { width: list.width; height: 48 }
    }
}
