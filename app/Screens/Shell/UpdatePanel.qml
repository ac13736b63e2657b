import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Basic
import Vezl.UI
import Vezl.App

// The outcome of a user-initiated update check, in Arabic.
Dialog {
    id: panel
    required property VezlApp app
    objectName: "updatePanel"
    modal: true
    anchors.centerIn: Overlay.overlay
    width: 380
    padding: 24
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    background: Rectangle { color: Brand.surfaceElev; radius: 14; border.color: Brand.glassStroke }

    contentItem: Column {
        LayoutMirroring.enabled: true
        LayoutMirroring.childrenInherit: true
        spacing: 16
        Text {
            objectName: "updateResult"
            width: panel.availableWidth
            text: panel.app.updater.resultText.length > 0 ? panel.app.updater.resultText : "يجري التحقق من التحديثات…"
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignLeft
            color: Brand.ink
            font.family: Brand.fontFamily
            font.pixelSize: 14
        }
        VezlButton {
            text: "حسنًا"
            kind: "glass"
            onClicked: panel.close()
        }
    }
}
