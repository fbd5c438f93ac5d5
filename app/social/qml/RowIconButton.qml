import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Nolu

// A small icon button inside a list row, named by its label (tooltip and
// screen reader); Space and Enter activate it.
AppToolButton {
    id: button
    property string iconAsset: ""
    property string label: ""
    property color tint: Theme.textSecondary
    signal activated()

    implicitWidth: 40
    implicitHeight: 40
    focusPolicy: Qt.StrongFocus
    display: AbstractButton.IconOnly
    text: label
    Accessible.name: label
    ToolTip.visible: label !== "" && (hovered || visualFocus)
    ToolTip.text: label
    ToolTip.delay: 500
    contentItem: Item {
        TintedSvgIcon {
            anchors.centerIn: parent
            width: 20
            height: 20
            asset: button.iconAsset
            color: button.enabled ? button.tint : Theme.textDisabled
        }
    }
    onClicked: activated()
}
