import QtQuick
import QtQuick.Controls.Basic
import Vezl.UI

// A top bar's back button while pages are pushed: a 13-point chevron on a glass circle, 30 by
// 30, with 8 points after it on its trailing side. Its slot opens and closes with it, so the tabs
// move over as it springs in and out.
Item {
    id: slot
    // Whether a page is pushed.
    property bool shown: false
    property alias buttonName: button.objectName
    signal back()

    width: shown ? button.width + 8 : 0
    height: 30
    Behavior on width { NumberAnimation { duration: Brand.springDuration; easing.type: Easing.OutBack; easing.overshoot: Brand.springOvershoot } }

    AbstractButton {
        id: button
        objectName: "backButton"
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        width: 30
        height: 30
        enabled: slot.shown
        opacity: slot.shown ? 1 : 0
        scale: slot.shown ? 1 : 0.00001
        visible: opacity > 0
        focusPolicy: Qt.StrongFocus
        hoverEnabled: true
        Behavior on opacity { NumberAnimation { duration: 200 } }
        Behavior on scale { NumberAnimation { duration: Brand.springDuration; easing.type: Easing.OutBack; easing.overshoot: Brand.springOvershoot } }
        Accessible.name: "رجوع"
        onClicked: slot.back()
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
        background: Glass {
            shape: "circle"
            border.width: button.visualFocus ? 2 : 1
            border.color: button.visualFocus ? Brand.ink : Brand.glassStroke
        }
        contentItem: Item {
            SymbolIcon {
                objectName: "backChevron"
                anchors.centerIn: parent
                symbol: "chevron.right"
                size: 13
                weight: 600
            }
        }
        HelpTip { target: button; text: "رجوع" }
        HandCursor {}
    }
}
