import QtQuick
import QtQuick.Controls
import Nolu

// The lock badge of a message only some members see; its tooltip names who.
Rectangle {
    id: badge
    property string text
    width: 16
    height: 16
    radius: 8
    color: Theme.surfaceMuted
    Accessible.role: Accessible.StaticText
    Accessible.name: text
    ToolTip.text: text
    ToolTip.visible: lockTap.containsMouse
    TintedSvgIcon { anchors.centerIn: parent; width: 12; height: 12; asset: "assets/icons/eye_off.svg"; color: Theme.textMuted }
    MouseArea { id: lockTap; anchors.fill: parent; hoverEnabled: true }
}
