import QtQuick
import Vezl.UI
import Vezl.Profiles

// Takes a new profile code twice; `codeSet` hands on the confirmed code.
CodeSheet {
    id: sheet
    signal codeSet(string code)

    objectName: "profilePinSetSheet"
    title: pinSetModel.title
    prompt: pinSetModel.prompt
    message: pinSetModel.error
    // A fresh entry for each of the two steps.
    identity: pinSetModel.confirming
    onCompleted: (code) => pinSetModel.complete(code)

    PinSetModel {
        id: pinSetModel
        onCodeSet: (code) => {
            sheet.finish()
            sheet.codeSet(code)
        }
    }
}
