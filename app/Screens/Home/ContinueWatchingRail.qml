import QtQuick
import QtQuick.Controls.Basic
import Vezl.UI
import Vezl.Home

// The profile's unfinished titles: a heading over a horizontal row of cards. A click (or Enter
// on the current card) resumes; the card's menu (secondary click, or the menu key) goes to the
// title or removes it from the rail.
Column {
    id: rail
    required property HomeScreenModel screen

    spacing: 14

    Text {
        width: rail.width
        leftPadding: 36
        rightPadding: 36
        text: "متابعة المشاهدة"
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignLeft
        font.family: Brand.fontFamily
        font.weight: Font.DemiBold
        font.pixelSize: 22
        color: Brand.ink
    }

    ListView {
        id: strip
        objectName: "continueStrip"
        width: rail.width
        height: 140 + 30 + 16
        orientation: ListView.Horizontal
        spacing: 18
        leftMargin: 36
        rightMargin: 36
        topMargin: 8
        bottomMargin: 8
        boundsBehavior: Flickable.StopAtBounds
        activeFocusOnTab: true
        keyNavigationEnabled: true
        model: rail.screen.continueWatching
        delegate: ContinueCard {
            id: continueCard
            required property int index
            objectName: "continueCard_" + index
            highlighted: strip.activeFocus && ListView.isCurrentItem
            onClicked: {
                strip.currentIndex = index
                rail.screen.resume(index)
            }
            onMenuRequested: (x, y) => menu.openFor(index, continueCard, x, y)
        }
        onCurrentIndexChanged: if (activeFocus) positionViewAtIndex(currentIndex, ListView.Contain)
        Keys.onReturnPressed: rail.screen.resume(currentIndex)
        Keys.onEnterPressed: rail.screen.resume(currentIndex)
        Keys.onSpacePressed: rail.screen.resume(currentIndex)
        Keys.onMenuPressed: if (currentItem) menu.openFor(currentIndex, currentItem, currentItem.width / 2, currentItem.height / 2)
    }

    Menu {
        id: menu
        objectName: "continueMenu"
        property int row: -1
        // At the pointer for a secondary click, over the card's centre for the menu key. The
        // place is given, not read from the cursor, which input that is not the mouse's
        // own (a test's, a remote desktop's) does not move.
        function openFor(index, item, x, y) {
            row = index
            // Right to left, the menu hangs from the pointer towards the left.
            popup(item, rail.LayoutMirroring.enabled ? x - width : x, y)
        }
        font.family: Brand.fontFamily
        font.pixelSize: 13
        background: Rectangle {
            implicitWidth: 210
            color: Brand.surfaceElev
            radius: 8
            border.color: Brand.glassStroke
        }
        MenuItem {
            id: goItem
            objectName: "goToTitle"
            text: "الذهاب إلى العمل"
            icon.source: "image://icon/info.circle?w=400&c=ffffff"
            onTriggered: rail.screen.goToShow(menu.row)
            background: Rectangle {
                implicitHeight: 36
                color: goItem.highlighted ? Brand.surfaceElevHigh : "transparent"
                radius: 4
            }
        }
        MenuItem {
            id: removeItem
            objectName: "removeFromRail"
            text: "إزالة من المتابعة"
            icon.source: "image://icon/xmark.circle?w=400&c=ea0611"
            palette.windowText: Brand.red
            palette.buttonText: Brand.red
            onTriggered: rail.screen.clear(menu.row)
            background: Rectangle {
                implicitHeight: 36
                color: removeItem.highlighted ? Brand.surfaceElevHigh : "transparent"
                radius: 4
            }
        }
    }
}
