import QtQuick
import QtQuick.Controls.Basic
import Vezl.UI
import Vezl.App
import Vezl.Shell
import Vezl.Detail

// A film or series page as the shell pushes it: the header, for a series the season section,
// then the related titles, in one vertical scroll on the surface colour. A spinner while the
// title loads, the model's text when it failed. The page loads once, when it is first built:
// the title is asked for before the scroll and all it holds are made, so the answer is on its
// way while they are.
Rectangle {
    id: page
    required property VezlApp app
    required property ShellModel shell
    required property string kind
    required property string title
    required property real tmdbId
    readonly property alias model: detail

    objectName: "route_" + kind
    color: Brand.surface

    DetailPageModel {
        id: detail
        objectName: "detailPageModel"
        env: page.app.env
        shell: page.shell
        kind: page.kind
        tmdbId: page.tmdbId
        onTitleChosen: (tmdbId, type) => page.shell.openById(tmdbId, type)
    }
    Component.onCompleted: {
        detail.start()
        content.active = true
    }

    Loader {
        id: content
        anchors.fill: parent
        active: false
        sourceComponent: Flickable {
            id: scroll
            objectName: "detailScroll"
            contentWidth: width
            contentHeight: column.height
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

            Column {
                id: column
                width: scroll.width
                spacing: 32
                bottomPadding: 48

                DetailHeader {
                    width: parent.width
                    visible: detail.state === "loaded"
                    model: detail
                }
                SeasonSection {
                    width: parent.width
                    visible: detail.state === "loaded" && detail.isSeries
                    model: detail
                }
                Text {
                    objectName: "detailError"
                    visible: detail.state === "failed"
                    width: parent.width
                    padding: 36
                    text: detail.errorText
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignLeft
                    font.family: Brand.fontFamily
                    font.pixelSize: 15
                    color: Brand.inkMuted
                }
                Item {
                    objectName: "detailSpinner"
                    visible: detail.state === "loading"
                    width: parent.width
                    height: 120 + 48
                    Spinner {
                        anchors.horizontalCenter: parent.horizontalCenter
                        anchors.bottom: parent.bottom
                        width: 48
                        height: 48
                        running: parent.visible
                    }
                }
                Rail {
                    objectName: "similarRail"
                    width: parent.width
                    visible: detail.similar.count > 0
                    title: "أعمال مشابهة"
                    ranked: false
                    items: detail.similar
                    onActivated: (row) => detail.openRelated(row)
                }
            }
        }
    }
}
