import QtQuick
import Vezl.App
import Vezl.Shell
import Vezl.LiveTV

// The live-TV section as the shell builds it from the route table: the page over the
// application's channel lists, a chosen channel's route handed to the shell to play.
LiveTVPage {
    id: live
    required property ShellModel shell
    required property string section
    property string title
    objectName: "section_" + section

    onRouteChosen: (route) => live.shell.playRoute(route)
}
