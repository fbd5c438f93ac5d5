import QtQuick
import Nolu

// The check circle of a row in multi-select.
Rectangle {
    id: check
    property bool selected: false
    objectName: "chatSelectionCheck"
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
        color: Theme.onAccent
    }
}
