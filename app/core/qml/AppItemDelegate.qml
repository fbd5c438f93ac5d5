import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Nolu

// A row of the app's lists and pickers: the style's row with the app's
// ripple (the software renderer drew the style's at the window's top-left
// corner once the pointer moved over a row).
ItemDelegate {
    id: entry
    background: Rectangle {
        implicitHeight: entry.Material.delegateHeight
        color: entry.highlighted ? entry.Material.listHighlightColor : Theme.transparent
        AppRipple {
            width: parent.width
            height: parent.height
            clip: visible
            pressed: entry.pressed
            anchor: entry
            active: entry.enabled && (entry.down || entry.visualFocus || entry.hovered)
            color: entry.Material.rippleColor
        }
    }
}
