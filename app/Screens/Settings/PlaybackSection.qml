import QtQuick
import Vezl.UI
import Vezl.App
import Vezl.Settings

// The preferred audio language, the speed, the quality cap and the aspect.
SettingsCard {
    id: card
    required property AppEnvironment env

    objectName: "playbackSection"
    title: "الصوت والتشغيل"

    PlaybackSettingsModel {
        id: playback
        env: card.env
    }

    SegmentRow {
        title: "لغة الصوت المفضّلة"
        namePrefix: "audioLang_"
        options: playback.audioOptions
        selection: playback.audioLanguage
        onChosen: (value) => playback.audioLanguage = value
    }
    SettingsRow {
        title: "سرعة التشغيل"
        MenuPicker {
            objectName: "speedMenu"
            model: playback.speedLabels
            selectedIndex: playback.speedIndex
            onChosen: (index) => playback.chooseSpeed(index)
            Accessible.name: "سرعة التشغيل"
        }
    }
    SettingsRow {
        title: "أقصى جودة"
        MenuPicker {
            objectName: "qualityMenu"
            model: playback.qualityLabels
            selectedIndex: playback.qualityIndex
            onChosen: (index) => playback.chooseQuality(index)
            Accessible.name: "أقصى جودة"
        }
    }
    SegmentRow {
        title: "نسبة العرض"
        namePrefix: "aspect_"
        options: playback.aspectOptions
        selection: playback.aspect
        onChosen: (value) => playback.aspect = value
    }
}
