import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Basic
import Vezl.UI
import Vezl.Settings
import Vezl.Profiles
import Vezl.App
import Vezl.Shell

// The settings section: one scrolling column of cards, at most 680 points wide and centred,
// on the screen surface. Every control writes its store at once. Built by the shell from the
// route table with the application, the shell's model, the section's key and title.
Rectangle {
    id: view
    required property VezlApp app
    property ShellModel shell
    property string section: "settings"
    property string title

    objectName: "section_" + section
    color: Brand.surface

    SettingsScreenModel {
        id: screenModel
        app: view.app
    }

    Flickable {
        id: scroller
        objectName: "settingsScroller"
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + 72
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn }

        Column {
            id: column
            objectName: "settingsColumn"
            width: Math.min(680, scroller.width - 72)
            x: (scroller.width - width) / 2
            y: 36
            spacing: 24

            Text {
                objectName: "settingsTitle"
                width: parent.width
                text: "الإعدادات"
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignLeft
                color: Brand.ink
                font.family: Brand.fontFamily
                font.weight: Font.Bold
                font.pixelSize: 30
            }
            ProfileSection {
                width: parent.width
                env: view.app.env
                onEditRequested: screenModel.editProfile()
                onSwitchRequested: screenModel.switchProfile()
            }
            AddonsSection {
                width: parent.width
                env: view.app.env
            }
            Loader {
                objectName: "traktSectionLoader"
                width: parent.width
                active: screenModel.traktShown
                visible: active
                sourceComponent: TraktSection {
                    env: view.app.env
                    onOpenRequested: screenModel.openTrakt()
                }
            }
            SubtitlesSection {
                width: parent.width
                env: view.app.env
            }
            PlaybackSection {
                width: parent.width
                env: view.app.env
            }
            SecuritySection {
                width: parent.width
                env: view.app.env
            }
            DataSection {
                width: parent.width
                env: view.app.env
            }
            AboutSection {
                width: parent.width
                app: view.app
            }
        }
    }

    Loader {
        objectName: "profileEditorLoader"
        active: screenModel.editingProfileId.length > 0
        sourceComponent: ProfileEditorSheet {
            app: view.app
            targetId: screenModel.editingProfileId
            onClosed: screenModel.editorClosed()
        }
    }
    Loader {
        objectName: "traktSheetLoader"
        active: screenModel.showTrakt
        sourceComponent: TraktSheet {
            env: view.app.env
            onDone: screenModel.closeTrakt()
        }
    }
}
