import QtQuick
import Vezl.UI
import Vezl.Settings
import Vezl.Profiles

// Asks for the current application code before it is removed.
CodeSheet {
    id: sheet
    required property SecuritySettingsModel security

    objectName: "clearCodeSheet"
    title: "مسح رمز التطبيق"
    prompt: "أدخل الرمز الحالي"
    message: security.clearError
    onCompleted: (code) => security.completeClear(code)
    onCancelled: security.cancelClear()

    Connections {
        target: sheet.security
        function onClearingChanged() {
            if (!sheet.security.clearing) sheet.finish()
        }
    }
}
