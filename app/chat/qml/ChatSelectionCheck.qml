import QtQuick
import Nolu

// The check circle of a row in multi-select.
Rectangle {
    id: check
    property bool selected: false
    // Set by the row once `selected` is bound: a check made for a selected
    // row shows selected at once, a toggle afterwards fades.
    property bool animated: false
    objectName: "chatSelectionCheck"
    width: 20
    height: 20
    radius: 10
    color: selected ? Theme.accent : Theme.surface
    border.width: selected ? 0 : 1.5
    border.color: Theme.accentDisabled
    Behavior on color { enabled: check.animated; ColorAnimation { duration: 120 } }
    Accessible.ignored: true
    TintedSvgIcon {
        anchors.centerIn: parent
        visible: check.selected
        width: 14
        height: 14
        asset: "assets/icons/check.svg"
        color: Theme.onAccent
    }
}
