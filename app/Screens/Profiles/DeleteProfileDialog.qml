import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Basic
import Vezl.UI

// Asks before a profile is deleted: "حذف" deletes, "إلغاء" (or Escape) only closes.
Popup {
    id: dialog
    signal confirmed()
    signal dismissed()

    objectName: "deleteProfileDialog"
    modal: true
    focus: true
    visible: true
    closePolicy: Popup.CloseOnEscape
    anchors.centerIn: Overlay.overlay
    width: 380
    padding: 24
    onClosed: dialog.dismissed()

    Overlay.modal: Rectangle { color: "#66000000" }
    background: Rectangle {
        color: Brand.surfaceElev
        radius: 14
        border.color: Brand.glassStroke
        border.width: 1
    }

    contentItem: Column {
        LayoutMirroring.enabled: true
        LayoutMirroring.childrenInherit: true
        spacing: 14
        Text {
            width: parent.width
            text: "حذف هذا الملف؟"
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            color: Brand.ink
            font.family: Brand.fontFamily
            font.weight: Font.Bold
            font.pixelSize: 17
        }
        Text {
            width: parent.width
            text: "سيُحذف سجل المشاهدة وقائمتي لهذا الملف نهائياً."
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            color: Brand.inkMuted
            font.family: Brand.fontFamily
            font.pixelSize: 13
        }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 12
            PanelButton {
                objectName: "confirmDelete"
                width: 140
                text: "حذف"
                textColor: Brand.red
                onClicked: dialog.confirmed()
            }
            PanelButton {
                objectName: "cancelDelete"
                width: 140
                text: "إلغاء"
                focus: true
                onClicked: dialog.close()
            }
        }
    }
}
