import QtQuick
import Vezl.App
import Vezl.Shell
import Vezl.Home

// The home section as the shell builds it from the route table: the page over the shell's one
// feed, its choices handed to the shell.
HomePage {
    id: home
    required property VezlApp app
    required property ShellModel shell
    required property string section
    property string title
    objectName: "section_" + section

    feed: home.shell.home
    onItemChosen: (tmdbId, type) => home.shell.openById(tmdbId, type)
    onShowChosen: (tmdbId, type) => home.shell.openById(tmdbId, type)
    onResumeChosen: (key) => home.shell.resume(key)
}
