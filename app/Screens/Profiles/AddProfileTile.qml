import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Shapes
import Vezl.UI

// The gate's add tile: a dashed circle with a plus, and "إضافة ملف".
AbstractButton {
    id: tile
    readonly property bool lit: hovered || visualFocus
    readonly property color tint: lit ? Brand.inkMuted : Brand.inkSubtle

    implicitWidth: 156
    implicitHeight: column.implicitHeight
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
    Accessible.name: "إضافة ملف"

    contentItem: Column {
        id: column
        spacing: 14

        Item {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 148
            height: 148
            scale: tile.lit ? 1.06 : 1
            Behavior on scale {
                NumberAnimation {
                    duration: Brand.springDuration
                    easing.type: Easing.OutBack
                    easing.overshoot: Brand.springOvershoot
                }
            }
            Shape {
                anchors.fill: parent
                ShapePath {
                    strokeColor: tile.tint
                    strokeWidth: 2
                    fillColor: "transparent"
                    capStyle: ShapePath.FlatCap
                    joinStyle: ShapePath.MiterJoin
                    strokeStyle: ShapePath.DashLine
                    // In stroke widths: 7 on, 6 off.
                    dashPattern: [3.5, 3]
                    PathAngleArc {
                        centerX: 74; centerY: 74
                        radiusX: 73; radiusY: 73
                        startAngle: 0; sweepAngle: 360
                    }
                }
            }
            SymbolIcon {
                anchors.centerIn: parent
                symbol: "plus"
                size: 48
                weight: 400
                color: tile.tint
            }
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "إضافة ملف"
            textFormat: Text.PlainText
            color: Brand.inkMuted
            font.family: Brand.fontFamily
            font.weight: Font.DemiBold
            font.pixelSize: 16
        }
    }
    background: Item {}
    HandCursor {}
}
