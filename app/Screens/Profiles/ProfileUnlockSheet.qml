import QtQuick
import Vezl.UI
import Vezl.Profiles
import Vezl.App

// Asks for a locked profile's code; `unlocked` follows the right code only.
CodeSheet {
    id: sheet
    required property AppEnvironment env
    required property string profileId
    required property string profileName
    signal unlocked()

    objectName: "profileUnlockSheet"
    title: "الملف مقفل"
    prompt: "أدخل رمز «" + profileName + "»"
    message: unlockModel.error
    onCompleted: (code) => unlockModel.complete(code)

    ProfileUnlockModel {
        id: unlockModel
        env: sheet.env
        profileId: sheet.profileId
        onUnlocked: {
            sheet.finish()
            sheet.unlocked()
        }
    }
}
