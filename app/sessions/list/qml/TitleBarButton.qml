import QtQuick
import QtQuick.Controls
import Nolu

// An icon button of a title bar, with its name as tooltip (unless told not
// to show one) and as accessible name.
ToolButton {
    id: button
    property string iconAsset: ""
    property string label: ""
    property bool showTip: true
    signal activated()

    implicitWidth: 40
    implicitHeight: 40
    focusPolicy: Qt.StrongFocus
    display: AbstractButton.IconOnly
    text: label
    Accessible.name: label
    ToolTip.visible: showTip && label !== "" && (hovered || visualFocus)
    ToolTip.text: label
    ToolTip.delay: 500
    onClicked: activated()

    contentItem: Item {
        TintedSvgIcon {
            anchors.centerIn: parent
            width: 22
            height: 22
            asset: button.iconAsset
            color: Theme.textPrimary
        }
    }
}
