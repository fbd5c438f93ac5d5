import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Nolu

// An icon button of the composer: its name is its tooltip and its
// accessible name.
AppToolButton {
    id: button
    property string iconAsset: ""
    property string label: ""
    property color tint: Theme.textSecondary
    property int iconSize: 20
    // Work under way (an upload): a small spinner stands in for the icon.

    implicitWidth: 36
    implicitHeight: 36
    focusPolicy: Qt.StrongFocus
    display: AbstractButton.IconOnly
    text: label
    Accessible.name: label
    ToolTip.visible: label !== "" && (hovered || visualFocus)
    ToolTip.text: label
    ToolTip.delay: 500

    contentItem: Item {
        BusyIndicator {
            anchors.centerIn: parent
            width: button.iconSize + 4
            height: button.iconSize + 4
            visible: button.busy
            running: button.busy
            Material.accent: button.tint
        }
        TintedSvgIcon {
            visible: !button.busy
            anchors.centerIn: parent
            width: button.iconSize
            height: button.iconSize
            asset: button.iconAsset
            color: button.available ? button.tint : Theme.textDisabled
        }
    }
}
