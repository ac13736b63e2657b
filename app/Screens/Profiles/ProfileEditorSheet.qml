import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Basic
import Vezl.UI
import Vezl.Profiles
import Vezl.App

// The sheet in which a profile is created or changed: name, avatar colour and symbol, the
// kids switch, the code lock and, for an existing profile while others exist, deletion.
// Nothing is written before "إنشاء"/"حفظ" or "حذف"; Escape and "إلغاء" close it unchanged.
Popup {
    id: sheet
    required property VezlApp app
    // "" for a new profile.
    required property string targetId
    signal committed()

    objectName: "profileEditorSheet"
    modal: true
    focus: true
    visible: true
    closePolicy: Popup.CloseOnEscape
    anchors.centerIn: Overlay.overlay
    width: 480
    height: 620
    padding: 0

    ProfileEditorModel {
        id: editor
        app: sheet.app
        targetId: sheet.targetId
        onCommitted: sheet.committed()
        onCloseRequested: sheet.close()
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
            height: 70
            TextButton {
                objectName: "editorCancel"
                anchors.left: parent.left
                anchors.leftMargin: 22
                anchors.verticalCenter: parent.verticalCenter
                text: "إلغاء"
                onClicked: editor.cancel()
            }
            Text {
                objectName: "editorTitle"
                anchors.centerIn: parent
                text: editor.title
                textFormat: Text.PlainText
                color: Brand.ink
                font.family: Brand.fontFamily
                font.weight: Font.DemiBold
                font.pixelSize: 17
            }
            VezlButton {
                objectName: "editorSave"
                anchors.right: parent.right
                anchors.rightMargin: 22
                anchors.verticalCenter: parent.verticalCenter
                kind: "primary"
                symbol: "checkmark"
                text: editor.saveTitle
                enabled: editor.canSave
                opacity: enabled ? 1 : 0.4
                onClicked: editor.save()
            }
        }
        Rectangle {
            id: divider
            anchors.top: header.bottom
            width: parent.width
            height: 1
            color: Brand.glassStroke
        }

        Flickable {
            id: scroller
            anchors.top: divider.bottom
            anchors.bottom: parent.bottom
            width: parent.width
            clip: true
            contentWidth: width
            contentHeight: content.implicitHeight
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

            Column {
                id: content
                x: 26
                width: scroller.width - 52
                topPadding: 22
                bottomPadding: 26
                spacing: 26

                Rectangle {
                    objectName: "avatarPreview"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 124
                    height: 124
                    radius: 62
                    color: editor.color
                    GlowDisc {
                        z: -1
                        anchors.centerIn: parent
                        anchors.verticalCenterOffset: 8
                        diameter: 124
                        blur: 18
                        color: Qt.rgba(editor.color.r, editor.color.g, editor.color.b, 0.45)
                    }
                    SymbolIcon {
                        anchors.centerIn: parent
                        symbol: editor.symbol
                        size: 52
                        color: "white"
                    }
                }

                TextField {
                    id: nameField
                    objectName: "nameField"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: Math.min(300, parent.width)
                    focus: true
                    text: editor.name
                    onTextEdited: editor.name = text
                    horizontalAlignment: TextInput.AlignHCenter
                    color: Brand.ink
                    font.family: Brand.fontFamily
                    font.weight: Font.DemiBold
                    font.pixelSize: 17
                    topPadding: 12
                    bottomPadding: 12
                    selectByMouse: true
                    background: Rectangle {
                        radius: 11
                        color: Brand.glassFill
                        border.width: nameField.activeFocus ? 2 : 1
                        border.color: nameField.activeFocus ? Brand.red : Brand.glassStroke
                    }
                    Accessible.name: "الاسم"
                    // The style's own placeholder hides in a centred field that has the focus,
                    // which this one has from the start; this one shows until a name is typed.
                    Text {
                        objectName: "namePlaceholder"
                        anchors.fill: parent
                        anchors.topMargin: nameField.topPadding
                        anchors.bottomMargin: nameField.bottomPadding
                        visible: nameField.length === 0 && nameField.preeditText.length === 0
                        text: "الاسم"
                        textFormat: Text.PlainText
                        color: Brand.inkSubtle
                        font: nameField.font
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        elide: Text.ElideRight
                    }
                }

                Column {
                    width: parent.width
                    spacing: 12
                    SectionTitle {
                        width: parent.width
                        text: "اللون"
                    }
                    Grid {
                        anchors.horizontalCenter: parent.horizontalCenter
                        columns: 7
                        rowSpacing: 12
                        columnSpacing: 12
                        Repeater {
                            model: editor.colors
                            delegate: AbstractButton {
                                id: swatchButton
                                required property color swatch
                                required property int index
                                objectName: "colorSwatch" + index
                                width: 42
                                height: 42
                                focusPolicy: Qt.StrongFocus
                                onClicked: editor.selectColor(index)
                                Keys.onReturnPressed: clicked()
                                Accessible.name: "اللون " + (index + 1)
                                background: Rectangle {
                                    radius: 21
                                    color: swatchButton.swatch
                                    border.color: swatchButton.visualFocus ? Brand.red : "white"
                                    border.width: Qt.colorEqual(swatchButton.swatch, editor.color) || swatchButton.visualFocus ? 3 : 0
                                }
                                HandCursor {}
                            }
                        }
                    }
                }

                Column {
                    width: parent.width
                    spacing: 12
                    SectionTitle {
                        width: parent.width
                        text: "الرمز"
                    }
                    Grid {
                        anchors.horizontalCenter: parent.horizontalCenter
                        columns: 7
                        rowSpacing: 10
                        columnSpacing: 10
                        Repeater {
                            model: editor.symbols
                            delegate: AbstractButton {
                                id: glyph
                                required property string modelData
                                readonly property bool selected: modelData === editor.symbol
                                objectName: "symbol_" + modelData
                                width: 48
                                height: 48
                                focusPolicy: Qt.StrongFocus
                                onClicked: editor.symbol = modelData
                                Keys.onReturnPressed: clicked()
                                Accessible.name: modelData
                                background: Rectangle {
                                    radius: 11
                                    color: glyph.selected ? Brand.red : Brand.glassFill
                                    border.width: glyph.visualFocus ? 2 : 0
                                    border.color: Brand.ink
                                }
                                contentItem: Item {
                                    SymbolIcon {
                                        anchors.centerIn: parent
                                        symbol: glyph.modelData
                                        size: 22
                                        color: glyph.selected ? "white" : Brand.ink
                                    }
                                }
                                HandCursor {}
                            }
                        }
                    }
                }

                ToggleRow {
                    objectName: "kidsSwitch"
                    width: parent.width
                    title: "ملف أطفال"
                    subtitle: "محتوى مدبلج فقط"
                    on: editor.isKids
                    onFlip: editor.isKids = !editor.isKids
                }

                ToggleRow {
                    objectName: "lockSwitch"
                    width: parent.width
                    title: "قفل بالرمز"
                    subtitle: "اطلب رمزاً من 4 أرقام قبل فتح هذا الملف"
                    on: editor.hasPin
                    onFlip: editor.setLockEnabled(!editor.hasPin)
                }

                PanelButton {
                    objectName: "changePinButton"
                    width: parent.width
                    visible: editor.hasPin
                    text: "تغيير الرمز"
                    onClicked: editor.changePin()
                }

                PanelButton {
                    objectName: "deleteProfileButton"
                    width: parent.width
                    visible: editor.canDelete
                    text: "حذف الملف"
                    textColor: Brand.red
                    topPadding: 12
                    bottomPadding: 12
                    font.pixelSize: 15
                    onClicked: editor.askDelete()
                }
            }
        }
    }

    Loader {
        objectName: "pinSetLoader"
        active: editor.settingPin
        sourceComponent: ProfilePinSetSheet {
            onCodeSet: (code) => editor.pinEntered(code)
            onCancelled: editor.cancelPin()
        }
    }

    Loader {
        objectName: "deleteDialogLoader"
        active: editor.confirmDelete
        sourceComponent: DeleteProfileDialog {
            onConfirmed: editor.confirmDeletion()
            onDismissed: editor.cancelDelete()
        }
    }
}
