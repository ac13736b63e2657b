import QtQuick
import QtQuick.Controls.Basic
import Vezl.UI

// The help tag of a control that sits at the top of the window: shown after a short rest of the
// pointer on the control, below it, so it never covers the menu bar above.
ToolTip {
    required property AbstractButton target

    parent: target
    visible: target.hovered
    delay: 600
    x: (target.width - width) / 2
    y: target.height + 6
}
