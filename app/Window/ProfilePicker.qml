import QtQuick
import Vezl.Profiles

// The window's profile gate.
ProfileGate {
    objectName: "profilePicker"
}
