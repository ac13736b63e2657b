import QtQuick
import QtQuick.Controls.Basic
import Vezl.UI
import Vezl.Shell

// The main shell: the top bar (logo, back button while pages are pushed, one tab per section,
// the profile chip) over the page of the current section, with title pages pushed over it.
Rectangle {
    id: shell
    required property var app
    readonly property var nav: app.nav
    readonly property alias model: shellModel
    readonly property var sections: [
        { key: "home", title: "الرئيسية" },
        { key: "search", title: "البحث" },
        { key: "categories", title: "التصنيفات" },
        { key: "myList", title: "قائمتي" },
        { key: "liveTV", title: "البث المباشر" },
        { key: "settings", title: "الإعدادات" }
    ]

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
        sections: shell.sections
    }

    Item {
        id: stack
        objectName: "pageStack"
        anchors.top: topBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        clip: true

        SectionPage {
            anchors.fill: parent
            visible: shell.nav.depth === 0
            section: shell.nav.section
            sections: shell.sections
        }

        Repeater {
            model: shell.nav.pages
            delegate: RoutePage {
                required property var modelData
                required property int index
                anchors.fill: parent
                visible: index === shell.nav.depth - 1
                kind: modelData.kind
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
