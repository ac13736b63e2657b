import QtQuick
import QtQuick.Controls.Basic
import Vezl.UI
import Vezl.Detail

// The header of a title page: the backdrop 440 points high under two gradients, and at its
// bottom on the leading side the logo (the title text until and unless it loads), the pills,
// the tagline, the overview, the buttons and the cast.
Item {
    id: header
    required property DetailPageModel model
    readonly property bool rightToLeft: LayoutMirroring.enabled

    objectName: "detailHeader"
    height: Math.max(440, texts.height)

    RemoteImage {
        objectName: "detailBackdrop"
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        height: 440
        url: header.model.backdropUrl
        contentMode: "fill"
        clip: true
    }
    Rectangle {
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        height: 440
        gradient: Gradient {
            GradientStop { position: 0; color: "transparent" }
            GradientStop { position: 0.5; color: Qt.rgba(Brand.surface.r, Brand.surface.g, Brand.surface.b, 0.5) }
            GradientStop { position: 1; color: Brand.surface }
        }
    }
    Rectangle {
        anchors.top: parent.top
        anchors.left: parent.left
        height: 440
        width: parent.width / 2
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: header.rightToLeft ? "transparent" : Brand.redGlowSoft }
            GradientStop { position: 1; color: header.rightToLeft ? Brand.redGlowSoft : "transparent" }
        }
    }

    // A column places its children at its left edge whatever the direction; each child is
    // anchored to the leading edge instead, which mirrors with the layout.
    Column {
        id: texts
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        padding: 36
        spacing: 14

        // The logo, at most 420 by 120, or the title standing in for it across the column.
        Item {
            anchors.left: parent.left
            anchors.leftMargin: texts.leftPadding
            width: texts.width - 72
            height: logo.visible ? 120 : titleText.height
            RemoteImage {
                id: logo
                objectName: "detailLogo"
                anchors.left: parent.left
                width: Math.min(420, parent.width)
                height: 120
                url: header.model.logoUrl
                contentMode: "fit"
                // A logo narrower than its box starts where the column's text starts.
                alignment: header.rightToLeft ? Qt.AlignRight : Qt.AlignLeft
                visible: phase === RemoteImageSurface.Ready
            }
            Item {
                id: titleText
                visible: !logo.visible
                anchors.left: parent.left
                anchors.right: parent.right
                height: title.implicitHeight
                Text {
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
                    objectName: "detailTitle"
                    width: parent.width
                    text: header.model.title
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    horizontalAlignment: Text.AlignLeft
                    font.family: Brand.fontFamily
                    font.weight: Font.Bold
                    font.pixelSize: 46
                    color: Brand.ink
                }
            }
        }

        Row {
            objectName: "detailPills"
            anchors.left: parent.left
            anchors.leftMargin: texts.leftPadding
            spacing: 8
            Repeater {
                model: header.model.pills
                delegate: MetaPill {
                    required property int index
                    required text
                    required icon
                    objectName: "pill_" + index
                }
            }
        }

        Text {
            objectName: "detailTagline"
            anchors.left: parent.left
            anchors.leftMargin: texts.leftPadding
            visible: text.length > 0
            width: Math.min(640, texts.width - 72)
            text: header.model.tagline
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignLeft
            font.family: Brand.fontFamily
            font.weight: Font.Medium
            font.italic: true
            font.pixelSize: 15
            color: Brand.red
        }
        Text {
            objectName: "detailOverview"
            anchors.left: parent.left
            anchors.leftMargin: texts.leftPadding
            visible: text.length > 0
            width: Math.min(640, texts.width - 72)
            text: header.model.overview
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 4
            elide: Text.ElideRight
            horizontalAlignment: Text.AlignLeft
            font.family: Brand.fontFamily
            font.pixelSize: 15
            color: Brand.inkMuted
        }

        Row {
            objectName: "detailButtons"
            anchors.left: parent.left
            anchors.leftMargin: texts.leftPadding
            spacing: 12
            topPadding: 4
            VezlButton {
                objectName: "resumeButton"
                visible: header.model.playEnabled && header.model.canResume
                text: "متابعة"
                symbol: "play.fill"
                kind: "primary"
                onClicked: header.model.resume()
            }
            VezlButton {
                objectName: "restartButton"
                visible: header.model.playEnabled && header.model.canResume
                text: "من البداية"
                symbol: "arrow.counterclockwise"
                kind: "glass"
                onClicked: header.model.play()
            }
            VezlButton {
                objectName: "titlePlayButton"
                visible: header.model.playEnabled && !header.model.canResume
                text: "تشغيل"
                symbol: "play.fill"
                kind: "primary"
                onClicked: header.model.play()
            }
            VezlButton {
                objectName: "listButton"
                text: header.model.inList ? "في قائمتي" : "قائمتي"
                symbol: header.model.inList ? "checkmark" : "plus"
                kind: "glass"
                onClicked: header.model.toggleList()
            }
        }

        ListView {
            objectName: "castRow"
            anchors.left: parent.left
            anchors.leftMargin: texts.leftPadding
            visible: count > 0
            width: Math.min(640, texts.width - 72)
            height: 56 + 6 + 18 + 8
            topMargin: 8
            orientation: ListView.Horizontal
            spacing: 18
            boundsBehavior: Flickable.StopAtBounds
            model: header.model.cast
            delegate: Column {
                id: member
                required property int index
                required property string name
                required property string imageUrl
                objectName: "cast_" + index
                width: 64
                spacing: 6
                RemoteImage {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 56
                    height: 56
                    radius: 28
                    url: member.imageUrl
                    contentMode: "fill"
                    Rectangle {
                        anchors.fill: parent
                        radius: 28
                        color: "transparent"
                        border.width: 1
                        border.color: Brand.glassStroke
                    }
                }
                Text {
                    width: 64
                    text: member.name
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    horizontalAlignment: Text.AlignHCenter
                    font.family: Brand.fontFamily
                    font.pixelSize: 11
                    color: Brand.inkMuted
                }
            }
        }
    }
}
