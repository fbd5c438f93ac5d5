import QtQuick
import QtQuick.Controls.Material
import Nolu

// The keyboard focus mark of the custom controls: an outline in the accent
// colour around its parent while the parent has the active focus.
Rectangle {
    readonly property Item target: parent
    anchors.fill: parent
    anchors.margins: -2
    radius: 6
    color: Theme.transparent
    border.width: 2
    border.color: Material.accent
    visible: target !== null && target.activeFocus
}
