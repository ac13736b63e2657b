import QtQuick
import Vezl.UI
import Vezl.App
import Vezl.Settings

// The installed add-ons with their switches, the kind picker, the link field with its install
// button, and the status line.
SettingsCard {
    id: card
    required property AppEnvironment env

    objectName: "addonsSection"
    title: "إضافات البث"
    note: "أضِف إضافة متوافقة مع Stremio بلصق رابط الـ manifest لتفعيل التشغيل، أو قائمة قنوات M3U لتفعيل البث المباشر. تُحفظ على هذا الجهاز فقط."

    AddonListModel {
        id: addons
        env: card.env
    }
    AddonInstallModel {
        id: installer
        env: card.env
    }

    Text {
        objectName: "noAddons"
        width: parent.width
        horizontalAlignment: Text.AlignLeft
        visible: addons.empty
        text: "لا توجد إضافات بعد"
        textFormat: Text.PlainText
        color: Brand.inkMuted
        font.family: Brand.fontFamily
        font.pixelSize: 14
    }
    Column {
        width: parent.width
        visible: !addons.empty
        spacing: 14
        Repeater {
            model: addons
            delegate: AddonRow {
                width: parent.width
                onToggled: (on) => addons.setEnabled(addonId, on)
                onRemoveRequested: addons.remove(addonId)
            }
        }
    }
    Rectangle {
        width: parent.width
        height: 1
        color: Brand.glassStroke
    }
    SegmentedPicker {
        objectName: "addonKindPicker"
        // The leading edge (the right in right to left).
        anchors.left: parent.left
        namePrefix: "addonKind_"
        options: ListModel {
            ListElement { value: "stremio"; label: "إضافة بث" }
            ListElement { value: "m3u"; label: "قنوات IPTV" }
        }
        selection: installer.kind
        onChosen: (value) => installer.kind = value
    }
    Item {
        width: parent.width
        height: Math.max(linkField.implicitHeight, installButton.implicitHeight)
        Item {
            anchors.left: parent.left
            anchors.right: installButton.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            height: linkField.implicitHeight
        SettingsField {
            id: linkField
            objectName: "addonLinkField"
            anchors.fill: parent
            // Web addresses read left to right.
            LayoutMirroring.enabled: false
            LayoutMirroring.childrenInherit: true
            horizontalAlignment: TextInput.AlignLeft
            placeholderText: installer.placeholder
            text: installer.url
            onTextEdited: installer.url = text
            onAccepted: installer.install()
            Accessible.name: "رابط الإضافة"
        }
        }
        VezlButton {
            id: installButton
            objectName: "installAddonButton"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            kind: "primary"
            symbol: "plus"
            text: installer.buttonTitle
            onClicked: installer.install()
        }
    }
    Text {
        objectName: "addonStatus"
        width: parent.width
        visible: installer.status.length > 0
        text: installer.status
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignLeft
        wrapMode: Text.Wrap
        color: Brand.inkMuted
        font.family: Brand.fontFamily
        font.pixelSize: 13
    }
}
