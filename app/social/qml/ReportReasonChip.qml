import QtQuick
import Nolu

// One reason of the report form: selected, it has the accent's border and
// a tinted fill. A click, Space or Enter picks it.
Rectangle {
    id: chip
    property string code: ""
    property string label: ""
    property bool selected: false
    signal picked()

    objectName: "report_reason_" + code
    implicitWidth: text.implicitWidth + 28
    implicitHeight: 36
    radius: 18
    color: selected ? Theme.accentSurface : Theme.surface
    border.width: selected ? 2 : 1
    border.color: selected ? Theme.accent : Theme.borderStrong
    Behavior on color { ColorAnimation { duration: 160 } }
    Behavior on border.color { ColorAnimation { duration: 160 } }
    activeFocusOnTab: true
    Accessible.role: Accessible.RadioButton
    Accessible.name: label
    Accessible.checkable: true
    Accessible.checked: selected
    Accessible.onPressAction: chip.picked()
    Keys.onSpacePressed: chip.picked()
    Keys.onReturnPressed: chip.picked()
    Keys.onEnterPressed: chip.picked()

    Text {
        id: text
        objectName: chip.objectName + "_container"
        anchors.centerIn: parent
        text: chip.label
        textFormat: Text.PlainText
        font.pixelSize: Theme.fontBodyMedium
        font.weight: chip.selected ? Font.DemiBold : Font.Normal
        color: chip.selected ? Theme.accent : Theme.textPrimary
    }
    TapHandler { onTapped: chip.picked() }
    FocusRing { radius: chip.radius + 3 }
}
