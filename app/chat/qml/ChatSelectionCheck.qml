import QtQuick
import Nolu
import Nolu.Chat

// The check circle of a row in multi-select, on the row's left edge level
// with the top of its bubble. A check made for a selected row shows
// selected at once (a behaviour leaves a property's first value alone), a
// toggle afterwards fades.
Rectangle {
    id: check
    required property ChatMessageRow host
    readonly property bool selected: host.selected
    objectName: "chatSelectionCheck"
    x: 6
    // The bubble column's top (4) less 8, plus 16.
    y: 12
    z: 11
    width: 20
    height: 20
    radius: 10
    color: selected ? Theme.accent : Theme.surface
    border.width: selected ? 0 : 1.5
    border.color: Theme.accentDisabled
    Behavior on color { ColorAnimation { duration: 120 } }
    Accessible.ignored: true
    TintedSvgIcon {
        anchors.centerIn: parent
        visible: check.selected
        width: 14
        height: 14
        asset: "assets/icons/check.svg"
        color: Theme.onAccentFill
    }
}
