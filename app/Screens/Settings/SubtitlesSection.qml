import QtQuick
import Vezl.UI
import Vezl.App
import Vezl.Settings

// Subtitle language, automatic start, size, background, outline and position.
SettingsCard {
    id: card
    required property AppEnvironment env

    objectName: "subtitlesSection"
    title: "الترجمة"

    SubtitleSettingsModel {
        id: subtitles
        env: card.env
    }

    SegmentRow {
        title: "لغة الترجمة"
        namePrefix: "subtitleLang_"
        options: subtitles.languageOptions
        selection: subtitles.language
        onChosen: (value) => subtitles.language = value
    }
    SwitchRow {
        title: "تشغيل الترجمة تلقائيًا"
        switchName: "subtitleAutoSwitch"
        on: subtitles.autoOn
        onToggled: (value) => subtitles.autoOn = value
    }
    SliderRow {
        title: "حجم الخط"
        sliderName: "subtitleScaleSlider"
        labelName: "subtitleScaleLabel"
        from: 0.6
        to: 1.8
        stepSize: 0.05
        value: subtitles.scale
        valueLabel: subtitles.scaleLabel
        onMoved: (value) => subtitles.scale = value
    }
    SliderRow {
        title: "خلفية الترجمة"
        sliderName: "subtitleBoxSlider"
        labelName: "subtitleBoxLabel"
        from: 0
        to: 0.85
        stepSize: 0.05
        value: subtitles.boxOpacity
        valueLabel: subtitles.boxOpacityLabel
        onMoved: (value) => subtitles.boxOpacity = value
    }
    SwitchRow {
        title: "حدود النص"
        switchName: "subtitleOutlineSwitch"
        on: subtitles.outline
        onToggled: (value) => subtitles.outline = value
    }
    SegmentRow {
        title: "موضع الترجمة"
        namePrefix: "subtitlePosition_"
        options: subtitles.positionOptions
        selection: subtitles.position
        onChosen: (value) => subtitles.position = value
    }
}
