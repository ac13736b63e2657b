import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Basic
import Vezl.UI

// The frame both profile code sheets share: a modal sheet on the dark surface, laid out right
// to left, with a heading, a code entry and a cancel button. Escape (a key the entry leaves
// alone) and the cancel button close it; `cancelled` follows any closing the caller did not ask
// for.
Popup {
    id: sheet
    property string title
    property string prompt: ""
    property string message: ""
    property var identity
    property bool finished: false
    signal completed(string code)
    signal cancelled()

    modal: true
    focus: true
    visible: true
    closePolicy: Popup.CloseOnEscape
    anchors.centerIn: Overlay.overlay
    padding: 36
    onOpened: entry.forceActiveFocus()
    onClosed: if (!finished) cancelled()

    // Closes the sheet for a delivered code (no `cancelled`), so the window's overlay lets go of
    // it before the caller tears it down.
    function finish() {
        finished = true
        close()
    }

    Overlay.modal: Rectangle { color: "#99000000" }
    background: Rectangle {
        color: Brand.surface
        radius: 16
        border.color: Brand.glassStroke
        border.width: 1
    }

    contentItem: Column {
        // Popups live in the window's overlay, outside the root's mirroring.
        LayoutMirroring.enabled: true
        LayoutMirroring.childrenInherit: true
        spacing: 26

        SheetHeading {
            anchors.horizontalCenter: parent.horizontalCenter
            title: sheet.title
            prompt: sheet.prompt
        }
        PinEntry {
            id: entry
            anchors.horizontalCenter: parent.horizontalCenter
            message: sheet.message
            identity: sheet.identity
            onCompleted: (code) => sheet.completed(code)
        }
        TextButton {
            objectName: "sheetCancel"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "إلغاء"
            onClicked: sheet.close()
        }
    }
}
