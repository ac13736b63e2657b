import QtQuick
import QtQuick.Controls.Basic
import Vezl.UI
import Vezl.Home

// The hero of the home page: the featured title's backdrop 460 points high under two
// gradients, its title, overview and actions at the bottom on the leading side, and one
// indicator per featured title on the trailing side. The rotation waits while the pointer
// rests on the banner.
Item {
    id: hero
    required property HomeScreenModel screen
    readonly property bool rightToLeft: LayoutMirroring.enabled

    height: 460
    clip: true

    HoverHandler {
        onHoveredChanged: hero.screen.heroHovered = hovered
    }

    RemoteImage {
        objectName: "heroImage"
        anchors.fill: parent
        url: hero.screen.heroImage
        contentMode: "fill"
    }
    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0; color: "transparent" }
            GradientStop { position: 0.5; color: Qt.rgba(Brand.surface.r, Brand.surface.g, Brand.surface.b, 0.4) }
            GradientStop { position: 1; color: Brand.surface }
        }
    }
    Rectangle {
        objectName: "heroGlow"
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        width: parent.width / 2
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: hero.rightToLeft ? "transparent" : Brand.redGlowSoft }
            GradientStop { position: 1; color: hero.rightToLeft ? Brand.redGlowSoft : "transparent" }
        }
    }

    // A column places its children at its left edge whatever the direction; each block is
    // anchored to the leading edge instead, so the stack lines up there.
    Column {
        id: texts
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        anchors.margins: 36
        width: Math.min(parent.width - 72 - indicators.width - 24, 900)
        spacing: 14

        Item {
            width: parent.width
            height: title.implicitHeight
            Text {
                // The title's shadow: black at 0.6, four points down.
                x: title.x
                y: 4
                width: title.width
                text: title.text
                textFormat: Text.PlainText
                font: title.font
                wrapMode: title.wrapMode
                maximumLineCount: 2
                elide: Text.ElideRight
                horizontalAlignment: Text.AlignLeft
                color: Qt.rgba(0, 0, 0, 0.6)
            }
            Text {
                id: title
                objectName: "heroTitle"
                width: parent.width
                text: hero.screen.heroTitle
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                horizontalAlignment: Text.AlignLeft
                font.family: Brand.fontFamily
                font.weight: Font.Bold
                font.pixelSize: 52
                color: Brand.ink
            }
        }
        Text {
            objectName: "heroOverview"
            anchors.left: parent.left
            width: Math.min(parent.width, 560)
            visible: text.length > 0
            text: hero.screen.heroOverview
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 3
            elide: Text.ElideRight
            horizontalAlignment: Text.AlignLeft
            font.family: Brand.fontFamily
            font.pixelSize: 15
            color: Brand.inkMuted
        }
        Row {
            objectName: "heroActions"
            anchors.left: parent.left
            topPadding: 4
            spacing: 12
            VezlButton {
                objectName: "heroDetails"
                anchors.verticalCenter: parent.verticalCenter
                text: "التفاصيل والمشاهدة"
                symbol: "play.fill"
                kind: "primary"
                onClicked: hero.screen.openHero()
            }
            MetaPill {
                objectName: "heroRating"
                anchors.verticalCenter: parent.verticalCenter
                visible: hero.screen.heroRating.length > 0
                text: hero.screen.heroRating
                icon: "star.fill"
            }
            MetaPill {
                objectName: "heroYear"
                anchors.verticalCenter: parent.verticalCenter
                visible: hero.screen.heroYear.length > 0
                text: hero.screen.heroYear
            }
        }
    }

    Row {
        id: indicators
        objectName: "heroIndicators"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 36
        anchors.bottomMargin: 36 + 6
        spacing: 8
        visible: hero.screen.heroCount >= 2
        Repeater {
            model: hero.screen.heroCount
            AbstractButton {
                id: dot
                required property int index
                readonly property bool selected: index === hero.screen.heroIndex
                objectName: "heroIndicator_" + index
                width: selected ? 22 : 7
                height: 7
                focusPolicy: Qt.StrongFocus
                Accessible.name: String(index + 1)
                Behavior on width {
                    NumberAnimation {
                        duration: Brand.springDuration
                        easing.type: Easing.OutBack
                        easing.overshoot: Brand.springOvershoot
                    }
                }
                background: Rectangle {
                    radius: 3.5
                    color: dot.selected ? Brand.red : Qt.rgba(Brand.inkSubtle.r, Brand.inkSubtle.g, Brand.inkSubtle.b, 0.5)
                    border.width: dot.visualFocus ? 1 : 0
                    border.color: Brand.ink
                }
                onClicked: hero.screen.selectHero(index)
                Keys.onReturnPressed: hero.screen.selectHero(index)
                Keys.onEnterPressed: hero.screen.selectHero(index)
                HandCursor {}
            }
        }
    }
}
