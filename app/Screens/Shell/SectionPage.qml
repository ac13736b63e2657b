import QtQuick
import Vezl.UI
import Vezl.App
import Vezl.Shell

// The root page of a section whose screen has not landed: its title only.
PlaceholderPage {
    required property VezlApp app
    required property ShellModel shell
    required property string section
    objectName: "section_" + section
}
