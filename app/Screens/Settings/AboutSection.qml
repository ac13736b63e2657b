import QtQuick
import Vezl.UI
import Vezl.App
import Vezl.Settings

// The version, the update check and the licences page.
SettingsCard {
    id: card
    required property VezlApp app

    objectName: "aboutSection"
    title: "حول"

    AboutSettingsModel {
        id: about
        app: card.app
    }

    SettingsRow {
        title: "الإصدار"
        Text {
            objectName: "versionText"
            text: about.version
            textFormat: Text.PlainText
            color: Brand.inkMuted
            font.family: Brand.fontFamily
            font.pixelSize: 14
            LayoutMirroring.enabled: false
        }
    }
    SettingsRow {
        title: "التحديثات"
        VezlButton {
            objectName: "checkUpdatesButton"
            kind: "glass"
            symbol: "arrow.down.circle"
            text: "تحقق الآن"
            onClicked: about.checkForUpdates()
        }
    }
    SettingsRow {
        title: "تراخيص المصادر المفتوحة"
        TextButton {
            objectName: "licencesLink"
            text: "عرض"
            textColor: Brand.red
            onClicked: about.openLicences()
        }
    }
}
