import QtQuick
import QtQuick.Controls.Basic
import Vezl.UI
import Vezl.App
import Vezl.Settings

// Clearing the watch history (asked first) and the recent searches.
SettingsCard {
    id: card
    required property AppEnvironment env

    objectName: "dataSection"
    title: "البيانات"
    note: "المزامنة السحابية غير متاحة في نسخة لينكس — البيانات محلية لكل ملف."

    DataSettingsModel {
        id: dataModel
        env: card.env
    }

    Row {
        anchors.left: parent.left
        spacing: 12
        VezlButton {
            objectName: "clearHistoryButton"
            kind: "glass"
            symbol: "trash"
            text: "مسح سجل المشاهدة"
            onClicked: dataModel.askClearHistory()
        }
        VezlButton {
            objectName: "clearSearchesButton"
            kind: "glass"
            symbol: "magnifyingglass"
            text: "مسح عمليات البحث"
            onClicked: dataModel.clearSearches()
        }
    }

    Loader {
        objectName: "clearHistoryLoader"
        active: dataModel.confirmClearHistory
        sourceComponent: ClearHistoryDialog {
            onConfirmed: dataModel.clearHistory()
            onDismissed: dataModel.dismissClearHistory()
        }
    }
}
