import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Basic
import Vezl.UI

// "مسح كل سجل المشاهدة؟" with "مسح" (red) and "إلغاء"; Escape cancels.
Popup {
    id: dialog
    signal confirmed()
    signal dismissed()
    property bool answered: false

    objectName: "clearHistoryDialog"
    modal: true
    focus: true
    visible: true
    closePolicy: Popup.CloseOnEscape
    anchors.centerIn: Overlay.overlay
    width: 340
    padding: 24
    onClosed: if (!answered) dismissed()

    Overlay.modal: Rectangle { color: "#99000000" }
    background: Rectangle {
        color: Brand.surfaceElev
        radius: 14
        border.color: Brand.glassStroke
        border.width: 1
    }

    contentItem: Column {
        LayoutMirroring.enabled: true
        LayoutMirroring.childrenInherit: true
        spacing: 20
        Text {
            width: dialog.availableWidth
            text: "مسح كل سجل المشاهدة؟"
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            color: Brand.ink
            font.family: Brand.fontFamily
            font.weight: Font.DemiBold
            font.pixelSize: 16
        }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 12
            PanelButton {
                objectName: "confirmClearHistory"
                width: 120
                text: "مسح"
                textColor: Brand.red
                onClicked: {
                    dialog.answered = true
                    dialog.close()
                    dialog.confirmed()
                }
            }
            PanelButton {
                objectName: "cancelClearHistory"
                width: 120
                text: "إلغاء"
                focus: true
                onClicked: dialog.close()
            }
        }
    }
}
