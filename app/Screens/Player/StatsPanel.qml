import QtQuick
import Vezl.UI
import Vezl.Player

// A read-only sheet of the playback's technical facts, live.
Column {
    id: panel
    required property PlayerModel player
    readonly property var engine: player.engine
    readonly property bool own: player.engineIsBrisen && engine !== null

    topPadding: 4
    bottomPadding: 4

    component StatsLine: Item {
        id: line
        property string label
        property string value
        property color tint: Brand.ink
        width: parent ? parent.width : 0
        implicitHeight: Math.max(labelText.implicitHeight, valueText.implicitHeight) + 14
        Text {
            id: labelText
            objectName: line.objectName.length > 0 ? line.objectName + "Label" : ""
            anchors.left: parent.left
            anchors.leftMargin: 14
            anchors.verticalCenter: parent.verticalCenter
            text: line.label
            textFormat: Text.PlainText
            color: Brand.inkMuted
            font.family: Brand.fontFamily
            font.pixelSize: 12
        }
        Text {
            id: valueText
            objectName: line.objectName.length > 0 ? line.objectName + "Value" : ""
            // At the far (left) edge, and left to right whatever surrounds it.
            LayoutMirroring.enabled: false
            anchors.left: parent.left
            anchors.leftMargin: 14
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, line.width - labelText.implicitWidth - 38)
            horizontalAlignment: Text.AlignLeft
            text: "\u200E" + line.value
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            color: line.tint
            font.family: Brand.fontFamily
            font.weight: Font.Medium
            font.pixelSize: 12
        }
    }

    StatsLine {
        objectName: "statsSource"
        label: "المصدر"
        value: PlayerRules.sourceLabel(panel.player.sources, panel.player.activeIndex)
    }
    StatsLine {
        objectName: "statsEngine"
        label: "المحرّك"
        value: PlayerRules.engineLabel(panel.own, panel.own ? panel.engine.playbackBackendLabel : "")
    }
    StatsLine {
        objectName: "statsResolution"
        visible: panel.engine !== null && panel.engine.currentVideoHeight >= 1
        label: "الدقة"
        value: visible ? PlayerFormat.resolutionOf(panel.engine.currentVideoHeight) : ""
    }
    StatsLine {
        objectName: "statsFormat"
        visible: panel.own
        label: "الصيغة"
        value: panel.own ? PlayerFormat.conversionOf(panel.engine.sourceVideoFormatLabel, panel.engine.videoFormatLabel) : ""
    }
    StatsLine {
        visible: panel.own && panel.engine.videoDecoderLabel.length > 0
        label: "فك الفيديو"
        value: panel.own ? panel.engine.videoDecoderLabel : ""
    }
    StatsLine {
        visible: panel.own && panel.engine.audioDecoderLabel.length > 0
        label: "فك الصوت"
        value: panel.own ? panel.engine.audioDecoderLabel : ""
    }
    StatsLine {
        objectName: "statsNetwork"
        visible: panel.own
        label: "الشبكة"
        value: panel.own && panel.engine.networkStalled ? "متقطعة" : "مستقرة"
        tint: panel.own && panel.engine.networkStalled ? "#ff453a" : Brand.ink
    }
    StatsLine {
        objectName: "statsSpeed"
        visible: !panel.player.isLiveChannel
        label: "السرعة"
        value: PlayerFormat.speedOf(panel.player.currentSpeed)
    }
}
