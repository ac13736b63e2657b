import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vezl.UI
import Vezl.Shell

// The paste-a-link sheet: a field for an address, the reason a text is refused, cancel and play.
// Return in the field plays, Escape cancels.
Popup {
    id: sheet
    property string heading: "تشغيل رابط"
    signal playLink(url url)
    signal dismissed()

    objectName: "resolveSheet"
    modal: true
    focus: true
    visible: true
    closePolicy: Popup.CloseOnEscape
    anchors.centerIn: Overlay.overlay
    width: 460
    padding: 24
    onClosed: dismissed()


    ResolveSheetModel {
        id: model
        onPlayRequested: (url) => sheet.playLink(url)
    }

    Overlay.modal: Rectangle { color: "#99000000" }

    background: Rectangle {
        color: Brand.surface
        radius: 14
        border.color: Brand.glassStroke
        border.width: 1
    }

    contentItem: ColumnLayout {
        // Popups live in the window's overlay, outside the root's mirroring.
        LayoutMirroring.enabled: true
        LayoutMirroring.childrenInherit: true
        spacing: 16

        Text {
            Layout.fillWidth: true
            text: sheet.heading
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignLeft
            color: Brand.ink
            font.family: Brand.fontFamily
            font.weight: Font.Bold
            font.pixelSize: 20
        }

        Text {
            Layout.fillWidth: true
            text: "الصق رابط بث مباشر لتشغيله — أي \u200E.mkv\u200E أو \u200E.mp4\u200E أو \u200E.m3u8\u200E (مثل رابط Real-\u2060Debrid)."
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignLeft
            color: Brand.inkMuted
            font.family: Brand.fontFamily
            font.pixelSize: 13
        }

        TextField {
            id: field
            objectName: "linkField"
            Layout.fillWidth: true
            focus: true
            text: model.urlText
            onTextChanged: model.urlText = text
            placeholderText: "https://…  (.mkv / .mp4 / .m3u8)"
            placeholderTextColor: Brand.inkSubtle
            color: Brand.ink
            selectByMouse: true
            font.family: Brand.fontFamily
            font.pixelSize: 14
            padding: 12
            // Addresses read left to right inside the Arabic sheet.
            horizontalAlignment: TextInput.AlignLeft
            LayoutMirroring.enabled: false
            inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
            onAccepted: model.play()
            background: Rectangle {
                radius: 10
                color: Brand.surfaceElev
                border.width: field.activeFocus ? 2 : 1
                border.color: field.activeFocus ? Brand.red : Brand.glassStroke
            }
            Accessible.name: "الرابط"
        }

        Text {
            objectName: "linkMessage"
            Layout.fillWidth: true
            visible: model.message.length > 0
            text: model.message
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignLeft
            color: Brand.red
            font.family: Brand.fontFamily
            font.pixelSize: 13
        }

        RowLayout {
            Layout.fillWidth: true
            Button {
                id: cancel
                objectName: "cancelButton"
                text: "إلغاء"
                flat: true
                focusPolicy: Qt.StrongFocus
                onClicked: sheet.close()
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                contentItem: Text {
                    text: cancel.text
                    textFormat: Text.PlainText
                    color: Brand.inkMuted
                    font.family: Brand.fontFamily
                    font.pixelSize: 14
                }
                background: Rectangle {
                    color: "transparent"
                    radius: 8
                    border.width: cancel.visualFocus ? 2 : 0
                    border.color: Brand.ink
                }
                HandCursor {}
            }
            Item { Layout.fillWidth: true }
            VezlButton {
                objectName: "playButton"
                text: "تشغيل"
                symbol: "play.fill"
                kind: "primary"
                enabled: model.canPlay
                onClicked: model.play()
            }
        }
    }
}
