import QtQuick
import Vezl.UI
import Vezl.App
import Vezl.Shell

// A pushed page whose screen has not landed: the route table's title for its kind, empty for
// most.
PlaceholderPage {
    required property VezlApp app
    required property ShellModel shell
    required property string kind
    required property real tmdbId
    objectName: "route_" + kind
}
