import QtQuick
import QtQuick.Controls.Basic
import Vezl.UI
import Vezl.App
import Vezl.Shell

// The main shell: the top bar (logo, back button while pages are pushed, one tab per section,
// the profile chip) over the page of the current section, with title pages pushed over it.
// Which file shows a section or a route comes from the route table; every section page is built
// with the properties `app`, `shell`, `section` and `title`, every route page with `app`,
// `shell`, `kind`, `title` and `tmdbId` (a detail page's title, else -1).
Rectangle {
    id: shell
    required property VezlApp app
    readonly property Navigator nav: app.nav
    readonly property alias model: shellModel

    color: Brand.surface
    objectName: "shell"

    ShellModel {
        id: shellModel
        app: shell.app
    }

    TopBar {
        id: topBar
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        app: shell.app
        shellModel: shellModel
    }

    Item {
        id: stack
        objectName: "pageStack"
        anchors.top: topBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        clip: true

        // A section's page is built anew whenever the section is shown again.
        Loader {
            id: sectionLoader
            objectName: "sectionLoader"
            anchors.fill: parent
            visible: shell.nav.depth === 0
            readonly property string section: shell.nav.section
            onSectionChanged: build()
            Component.onCompleted: build()
            function build() {
                setSource(shell.nav.sectionPage, {
                    app: shell.app, shell: shellModel, section: section, title: shell.nav.sectionTitle
                })
            }
        }

        Repeater {
            model: shell.nav.pages
            delegate: Loader {
                required property int index
                required property string kind
                required property string title
                required property url page
                required property real tmdbId
                anchors.fill: parent
                visible: index === shell.nav.depth - 1
                Component.onCompleted: setSource(page, {
                    app: shell.app, shell: shellModel, kind: kind, title: title, tmdbId: tmdbId
                })
            }
        }
    }

    Loader {
        id: sheetLoader
        objectName: "resolveSheetLoader"
        // A fresh sheet for every request: the loader is rebuilt whenever the identity changes.
        property string prompt: shellModel.resolvePrompt
        active: false
        onPromptChanged: {
            active = false
            active = prompt.length > 0
        }
        sourceComponent: ResolveSheet {
            parent: shell
            onPlayLink: (url) => shellModel.playLink(url)
            onDismissed: shellModel.dismissResolveSheet()
        }
    }
}
