import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Nolu

// An entry of the app's menus: the style's entry with the app's ripple (the
// software renderer drew the style's at the window's top-left corner once
// the pointer moved over an entry), in compact rows where asked.
MenuItem {
    id: entry
    // A desktop menu's denser row (the message menu at the pointer).
    property bool compact: false
    verticalPadding: compact ? 4 : entry.Material.menuItemVerticalPadding
    background: Rectangle {
        implicitWidth: 200
        implicitHeight: entry.compact ? 32 : entry.Material.menuItemHeight
        color: entry.highlighted ? entry.Material.listHighlightColor : Theme.transparent
        AppRipple {
            width: parent.width
            height: parent.height
            clip: visible
            pressed: entry.pressed
            anchor: entry
            active: entry.down || entry.highlighted
            color: entry.Material.rippleColor
        }
    }
}
