import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Basic
import Vezl.UI
import Vezl.App

// The about panel: the application's name, its version and build, and one line of credits.
Dialog {
    id: about
    required property VezlApp app
    objectName: "aboutPanel"
    modal: true
    anchors.centerIn: Overlay.overlay
    width: 360
    padding: 24
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    background: Rectangle { color: Brand.surfaceElev; radius: 14; border.color: Brand.glassStroke }

    contentItem: Column {
        LayoutMirroring.enabled: true
        LayoutMirroring.childrenInherit: true
        spacing: 10
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "vezl"
            textFormat: Text.PlainText
            color: Brand.ink
            font.family: Brand.fontFamily
            font.weight: Font.Bold
            font.pixelSize: 22
        }
        Text {
            objectName: "aboutVersion"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "الإصدار \u200E" + about.app.shortVersion + " (" + about.app.buildVersion + ")\u200E"
            textFormat: Text.PlainText
            color: Brand.inkMuted
            font.family: Brand.fontFamily
            font.pixelSize: 13
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "مشغّل الأفلام والمسلسلات بترجمة عربية"
            textFormat: Text.PlainText
            color: Brand.inkMuted
            font.family: Brand.fontFamily
            font.pixelSize: 11
        }
        VezlButton {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "حسنًا"
            kind: "glass"
            onClicked: about.close()
        }
    }
}
