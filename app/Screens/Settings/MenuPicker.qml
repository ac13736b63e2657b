import QtQuick
import QtQuick.Controls.Basic
import Vezl.UI

// A pop-up menu of labels, 110 points wide, showing the entry at `selectedIndex` (nothing for
// -1). Choosing an entry hands its index to `chosen`; showing the menu never writes anything.
ComboBox {
    id: menu
    property int selectedIndex: -1
    signal chosen(int index)

    implicitWidth: 110
    implicitHeight: 32
    currentIndex: selectedIndex
    displayText: selectedIndex >= 0 && selectedIndex < count ? textAt(selectedIndex) : ""
    focusPolicy: Qt.StrongFocus
    font.family: Brand.fontFamily
    font.pixelSize: 13
    onActivated: (index) => menu.chosen(index)

    contentItem: Text {
        leftPadding: 12
        rightPadding: menu.indicator.width + 6
        text: menu.displayText
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignLeft
        verticalAlignment: Text.AlignVCenter
        color: Brand.ink
        font: menu.font
    }
    background: Rectangle {
        radius: 9
        color: Brand.surface
        border.color: menu.visualFocus ? Brand.ink : Brand.glassStroke
        border.width: menu.visualFocus ? 2 : 1
    }
    indicator: SymbolIcon {
        x: menu.mirrored ? 8 : menu.width - width - 8
        anchors.verticalCenter: parent.verticalCenter
        symbol: "chevron.down"
        size: 12
        color: Brand.inkMuted
    }
    delegate: ItemDelegate {
        id: entry
        required property int index
        required property string modelData
        objectName: menu.objectName + "_" + index
        width: menu.width
        highlighted: menu.highlightedIndex === index
        contentItem: Text {
            text: entry.modelData
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignLeft
            color: Brand.ink
            font.family: Brand.fontFamily
            font.weight: entry.index === menu.selectedIndex ? Font.DemiBold : Font.Normal
            font.pixelSize: 13
        }
        background: Rectangle {
            color: entry.highlighted ? Brand.redGlow : "transparent"
            radius: 6
        }
        HandCursor {}
    }
    popup: Popup {
        y: menu.height + 4
        width: menu.width
        implicitHeight: list.contentHeight + 8
        padding: 4
        contentItem: ListView {
            id: list
            clip: true
            implicitHeight: contentHeight
            model: menu.popup.visible ? menu.delegateModel : null
            currentIndex: menu.highlightedIndex
        }
        background: Rectangle {
            color: Brand.surfaceElevHigh
            radius: 9
            border.color: Brand.glassStroke
            border.width: 1
        }
    }
    HandCursor {}
}
