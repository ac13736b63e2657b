import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Basic
import Vezl.UI
import Vezl.App
import Vezl.Settings

// The Trakt linking sheet (440 × 420): preparing a code, the code with copy and the
// activation page while waiting, or the linked account with sync and unlink. Escape and
// "إغلاق" cancel a pending link and close it.
Popup {
    id: sheet
    required property AppEnvironment env
    signal done()

    objectName: "traktSheet"
    modal: true
    focus: true
    visible: true
    closePolicy: Popup.CloseOnEscape
    anchors.centerIn: Overlay.overlay
    width: 440
    height: 420
    padding: 0
    onClosed: trakt.close()
    Component.onCompleted: trakt.appear()

    TraktSheetModel {
        id: trakt
        env: sheet.env
        onDone: sheet.done()
    }

    Overlay.modal: Rectangle { color: "#99000000" }
    background: Rectangle {
        color: Brand.surface
        radius: 16
        border.color: Brand.glassStroke
        border.width: 1
    }

    contentItem: Item {
        LayoutMirroring.enabled: true
        LayoutMirroring.childrenInherit: true

        Item {
            id: header
            width: parent.width
            height: closeButton.implicitHeight + 32
            TextButton {
                id: closeButton
                objectName: "traktClose"
                anchors.left: parent.left
                anchors.leftMargin: 22
                anchors.verticalCenter: parent.verticalCenter
                text: "إغلاق"
                onClicked: sheet.close()
            }
            Text {
                anchors.centerIn: parent
                text: "Trakt"
                textFormat: Text.PlainText
                color: Brand.ink
                font.family: Brand.fontFamily
                font.weight: Font.DemiBold
                font.pixelSize: 17
            }
        }
        Rectangle {
            id: divider
            anchors.top: header.bottom
            width: parent.width
            height: 1
            color: Brand.glassStroke
        }
        Item {
            anchors.top: divider.bottom
            anchors.bottom: parent.bottom
            width: parent.width

            Column {
                objectName: "traktPreparing"
                anchors.centerIn: parent
                visible: trakt.state === "unlinked"
                spacing: 14
                Spinner {
                    anchors.horizontalCenter: parent.horizontalCenter
                    running: parent.visible
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "جارٍ إنشاء رمز الربط…"
                    textFormat: Text.PlainText
                    color: Brand.inkMuted
                    font.family: Brand.fontFamily
                    font.pixelSize: 14
                }
            }

            Column {
                objectName: "traktPending"
                anchors.centerIn: parent
                width: parent.width - 60
                visible: trakt.state === "pending"
                spacing: 22
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "سجّل الدخول إلى Trakt ثم أدخل هذا الرمز"
                    textFormat: Text.PlainText
                    color: Brand.inkMuted
                    font.family: Brand.fontFamily
                    font.weight: Font.Medium
                    font.pixelSize: 15
                }
                Row {
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 10
                    LayoutMirroring.enabled: false
                    LayoutMirroring.childrenInherit: true
                    Text {
                        objectName: "traktUserCode"
                        anchors.verticalCenter: parent.verticalCenter
                        text: trakt.userCode
                        textFormat: Text.PlainText
                        color: Brand.ink
                        font.family: "monospace"
                        font.bold: true
                        font.pixelSize: 38
                        font.letterSpacing: 4
                    }
                    AbstractButton {
                        id: copyButton
                        objectName: "traktCopy"
                        anchors.verticalCenter: parent.verticalCenter
                        width: 32
                        height: 32
                        focusPolicy: Qt.StrongFocus
                        hoverEnabled: true
                        onClicked: trakt.copyCode()
                        Keys.onReturnPressed: trakt.copyCode()
                        Accessible.name: "نسخ الرمز"
                        ToolTip.visible: hovered
                        ToolTip.text: "نسخ الرمز"
                        ToolTip.delay: 600
                        background: Glass {
                            shape: "circle"
                            interactive: true
                            border.width: copyButton.visualFocus ? 2 : 1
                            border.color: copyButton.visualFocus ? Brand.ink : Brand.glassStroke
                        }
                        contentItem: Item {
                            SymbolIcon {
                                objectName: "traktCopySymbol"
                                anchors.centerIn: parent
                                symbol: trakt.copySymbol
                                size: 14
                                weight: 600
                                color: Brand.ink
                            }
                        }
                        HandCursor {}
                    }
                }
                VezlButton {
                    objectName: "traktOpen"
                    anchors.horizontalCenter: parent.horizontalCenter
                    kind: "primary"
                    symbol: "safari"
                    text: trakt.openTitle
                    onClicked: trakt.openActivation()
                }
                Row {
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 10
                    Spinner {
                        anchors.verticalCenter: parent.verticalCenter
                        implicitWidth: 18
                        implicitHeight: 18
                        running: trakt.state === "pending"
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "بانتظار التفعيل…"
                        textFormat: Text.PlainText
                        color: Brand.inkMuted
                        font.family: Brand.fontFamily
                        font.pixelSize: 13
                    }
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "يُحفظ الربط لهذا الملف الشخصي على هذا الجهاز."
                    textFormat: Text.PlainText
                    color: Brand.inkSubtle
                    font.family: Brand.fontFamily
                    font.pixelSize: 12
                }
            }

            Column {
                objectName: "traktLinked"
                anchors.centerIn: parent
                width: parent.width - 60
                visible: trakt.state === "linked"
                spacing: 20
                Row {
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 12
                    SymbolIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        symbol: "checkmark.seal.fill"
                        size: 30
                        color: Brand.red
                    }
                    Column {
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 3
                        Text {
                            text: "مرتبط بحساب Trakt"
                            textFormat: Text.PlainText
                            color: Brand.ink
                            font.family: Brand.fontFamily
                            font.weight: Font.DemiBold
                            font.pixelSize: 16
                        }
                        Text {
                            objectName: "traktSheetUser"
                            text: "@" + trakt.username
                            textFormat: Text.PlainText
                            LayoutMirroring.enabled: false
                            color: Brand.inkMuted
                            font.family: Brand.fontFamily
                            font.pixelSize: 13
                        }
                    }
                }
                Text {
                    x: 16
                    width: parent.width - 32
                    text: "تُزامَن المشاهدات وقائمتي مع حسابك في الخلفية، ويُسجَّل ما تشاهده لحظياً."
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
                    VezlButton {
                        objectName: "traktSheetSync"
                        kind: "glass"
                        symbol: "arrow.triangle.2.circlepath"
                        text: trakt.syncTitle
                        enabled: !trakt.syncing
                        onClicked: trakt.syncNow()
                    }
                    VezlButton {
                        objectName: "traktUnlink"
                        kind: "glass"
                        symbol: "person.crop.circle.badge.xmark"
                        text: "إلغاء الربط"
                        onClicked: trakt.unlink()
                    }
                }
                Text {
                    objectName: "traktLastSync"
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: trakt.lastSyncText.length > 0
                    text: trakt.lastSyncText
                    textFormat: Text.PlainText
                    color: Brand.inkSubtle
                    font.family: Brand.fontFamily
                    font.pixelSize: 12
                }
            }
        }
    }
}
