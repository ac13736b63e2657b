import QtQuick
import Vezl.UI

// What the kids section shows while no enabled add-on serves the dubbed catalogue: the reason,
// and the way back to the gate (add-ons are installed from the main profile's settings).
Rectangle {
    id: view
    signal switchProfile()

    objectName: "kidsAddonNeeded"
    color: Brand.surface

    Column {
        anchors.centerIn: parent
        spacing: 18

        SymbolIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            symbol: "puzzlepiece.extension"
            size: 48
            color: Brand.inkSubtle
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "مطلوب إضافة للأطفال"
            textFormat: Text.PlainText
            color: Brand.ink
            font.family: Brand.fontFamily
            font.weight: Font.Bold
            font.pixelSize: 22
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(implicitWidth, 420)
            text: "أضِف إضافة بث تدعم المحتوى المدبلج من إعدادات الملف الرئيسي لتفعيل قسم الأطفال."
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
            color: Brand.inkMuted
            font.family: Brand.fontFamily
            font.pixelSize: 14
        }
        VezlButton {
            objectName: "kidsAddonSwitch"
            anchors.horizontalCenter: parent.horizontalCenter
            kind: "glass"
            symbol: "person.2.fill"
            text: "تبديل الملف"
            onClicked: view.switchProfile()
        }
    }
}
