import QtQuick
import QtQuick.Controls.Basic
import Vezl.UI
import Vezl.LiveTV

// A titled row of channel tiles, 180 wide and 14 apart, built as they scroll into view. A tile
// tells its position in the row: `played` for a click, `menuRequested` for a secondary click.
Column {
    id: rail
    required property string title
    required property QtObject channels
    required property LiveTVScreenModel screen
    signal played(int index)
    signal menuRequested(int index)

    spacing: 12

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
        font.pixelSize: 20
        color: Brand.ink
    }

    ListView {
        id: strip
        objectName: "railStrip"
        width: rail.width
        height: 100 + 8 + 20 + 12
        orientation: ListView.Horizontal
        spacing: 14
        leftMargin: 36
        rightMargin: 36
        topMargin: 6
        bottomMargin: 6
        boundsBehavior: Flickable.StopAtBounds
        // Only what is in view is built and loads its logos: nothing ahead of the scroll.
        cacheBuffer: 0
        model: rail.channels
        delegate: ChannelTile {
            required property int index
            objectName: "tile_" + index
            width: 180
            // Read again whenever the favourites change.
            favorite: rail.screen.favoritesRevision >= 0 && rail.screen.isFavorite(channelId)
            onClicked: rail.played(index)
            onMenuRequested: rail.menuRequested(index)
        }
    }
}
