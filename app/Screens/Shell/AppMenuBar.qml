import QtQuick
import QtQuick.Controls.Basic
import Vezl.UI
import Vezl.App

// The in-window menu: about, update checks and settings; playing a link; home and search; the
// web site. The window binds the Ctrl shortcuts shown beside the items (AppShortcuts).
MenuBar {
    id: bar
    required property VezlApp app
    signal aboutRequested()
    signal updateCheckRequested()

    objectName: "appMenuBar"
    font.family: Brand.fontFamily
    font.pixelSize: 13

    delegate: MenuBarItem {
        id: barItem
        contentItem: Text {
            text: barItem.text
            textFormat: Text.PlainText
            font: bar.font
            color: barItem.highlighted ? Brand.ink : Brand.inkMuted
        }
        background: Rectangle { color: barItem.highlighted ? Brand.surfaceElevHigh : "transparent"; radius: 6 }
    }
    background: Rectangle { color: Brand.surface; implicitHeight: 30 }

    AppMenu {
        title: "ڤيزل"
        AppMenuItem { objectName: "menuAbout"; text: "حول ڤيزل"; onTriggered: bar.aboutRequested() }
        AppMenuItem {
            objectName: "menuCheckForUpdates"
            text: bar.app.updater.configured ? "تحقق من التحديثات…" : "لا يمكن التحقق من التحديثات"
            enabled: bar.app.updater.canCheckForUpdates
            onTriggered: bar.updateCheckRequested()
        }
        MenuSeparator {}
        AppMenuItem { objectName: "menuSettings"; text: "الإعدادات…"; hint: "Ctrl+,"; onTriggered: bar.app.nav.goToSettings() }
    }
    AppMenu {
        title: "ملف"
        AppMenuItem { objectName: "menuPlayLink"; text: "تشغيل رابط…"; hint: "Ctrl+O"; onTriggered: bar.app.nav.requestResolveSheet = true }
    }
    AppMenu {
        title: "انتقال"
        AppMenuItem { objectName: "menuHome"; text: "الرئيسية"; hint: "Ctrl+1"; onTriggered: bar.app.nav.goToHome() }
        AppMenuItem { objectName: "menuSearch"; text: "البحث"; hint: "Ctrl+F"; onTriggered: bar.app.nav.goToSearch() }
    }
    AppMenu {
        title: "مساعدة"
        AppMenuItem { objectName: "menuWebsite"; text: "موقع vezl"; onTriggered: bar.app.openWebsite() }
    }
}
