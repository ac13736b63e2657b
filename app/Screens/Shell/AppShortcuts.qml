import QtQuick
import Vezl.App

// The menu's Ctrl shortcuts, active anywhere in the window while the menu is closed.
Item {
    id: shortcuts
    required property VezlApp app

    Shortcut { sequence: "Ctrl+,"; context: Qt.ApplicationShortcut; onActivated: shortcuts.app.nav.goToSettings() }
    Shortcut { sequence: "Ctrl+O"; context: Qt.ApplicationShortcut; onActivated: shortcuts.app.nav.requestResolveSheet = true }
    Shortcut { sequence: "Ctrl+1"; context: Qt.ApplicationShortcut; onActivated: shortcuts.app.nav.goToHome() }
    Shortcut { sequence: "Ctrl+F"; context: Qt.ApplicationShortcut; onActivated: shortcuts.app.nav.goToSearch() }
}
