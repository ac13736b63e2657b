import QtQuick
import Vezl.UI

// A titled, horizontally scrolling row of catalogue tiles: poster cards 18 points apart, or
// ranked posters numbered from 1 and 4 points apart. Tiles are built as they scroll into view.
// Keyboard: Tab gives the row the focus, the arrows move the current tile (in reading order),
// Enter, Return and Space open it. `activated` carries the row of the chosen title.
Column {
    id: rail
    required property string title
    required property bool ranked
    required property CatalogueItemsModel items
    readonly property alias strip: strip
    signal activated(int row)

    spacing: 14

    Text {
        objectName: "railTitle"
        width: rail.width
        leftPadding: 36
        rightPadding: 36
        text: rail.title
        textFormat: Text.PlainText
        elide: Text.ElideRight
        horizontalAlignment: Text.AlignLeft
        font.family: Brand.fontFamily
        font.weight: Font.DemiBold
        font.pixelSize: 22
        color: Brand.ink
    }

    ListView {
        id: strip
        objectName: "railStrip"
        width: rail.width
        height: (rail.ranked ? 198 : 228) + 16
        orientation: ListView.Horizontal
        spacing: rail.ranked ? 4 : 18
        leftMargin: 36
        rightMargin: 36
        topMargin: 8
        bottomMargin: 8
        boundsBehavior: Flickable.StopAtBounds
        cacheBuffer: 320
        activeFocusOnTab: true
        keyNavigationEnabled: true
        highlightMoveDuration: 200
        model: rail.items
        delegate: rail.ranked ? rankedTile : posterTile

        onCurrentIndexChanged: if (activeFocus) positionViewAtIndex(currentIndex, ListView.Contain)
        Keys.onReturnPressed: rail.activated(strip.currentIndex)
        Keys.onEnterPressed: rail.activated(strip.currentIndex)
        Keys.onSpacePressed: rail.activated(strip.currentIndex)
    }

    Component {
        id: posterTile
        PosterCard {
            required property int index
            objectName: "tile_" + index
            cardWidth: 152
            focusPolicy: Qt.NoFocus
            highlighted: strip.activeFocus && ListView.isCurrentItem
            onClicked: {
                strip.currentIndex = index
                rail.activated(index)
            }
        }
    }
    Component {
        id: rankedTile
        RankedPoster {
            required property int index
            objectName: "tile_" + index
            focusPolicy: Qt.NoFocus
            highlighted: strip.activeFocus && ListView.isCurrentItem
            onClicked: {
                strip.currentIndex = index
                rail.activated(index)
            }
        }
    }
}
