import QtQuick
import QtQuick.Controls
import Nolu

// A switch drawn from plain shapes (the style's handle is a shader effect,
// which the software renderer leaves out): a 40 x 22 track in the accent
// colour when on, a round knob that slides over 150 ms, and the focus ring.
Switch {
    id: control
    // Qt 6.4 names a Control after its text once a screen reader runs; the
    // switch shows no text, so the name each use gives it is its text too.
    text: Accessible.name
    contentItem: Item {}
    implicitWidth: 52
    implicitHeight: 40
    padding: 6
    indicator: Rectangle {
        x: control.leftPadding + (control.availableWidth - width) / 2
        y: control.topPadding + (control.availableHeight - height) / 2
        width: 40
        height: 22
        radius: 11
        color: control.checked ? (control.enabled ? Theme.accent : Theme.accentDisabled)
                               : (control.enabled ? Theme.borderStrong : Theme.surfaceSunken)
        Behavior on color { ColorAnimation { duration: 150 } }
        Rectangle {
            width: 18
            height: 18
            radius: 9
            y: 2
            x: control.checked ? parent.width - width - 2 : 2
            color: Theme.surface
            border.color: Theme.border
            Behavior on x { NumberAnimation { duration: 150; easing.type: Easing.OutCubic } }
        }
    }
    FocusRing { radius: 14 }
}
