import QtQuick
import Vezl.UI

// The pointing-hand pointer over a clickable element; the pointer comes back by itself when
// it leaves, however the element goes away.
HoverHandler {
    cursorShape: Qt.PointingHandCursor
}
