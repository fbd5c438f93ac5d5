import QtQuick
import Nolu

// The keyboard's place in the list, over the current tile while the list
// has the keyboard.
Rectangle {
    anchors.fill: parent
    anchors.margins: 2
    radius: Theme.radiusSmall
    color: Theme.transparent
    border.width: 2
    border.color: Theme.accent
}
