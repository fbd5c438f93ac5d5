import QtQuick
import QtQuick.Controls
import Nolu

// The round buttons of the full-window media views: a white icon on black
// at 40 %, its tooltip also its accessible name; a spinner in its place
// while `busy`.
RoundButton {
    id: button
    property string asset
    property string tip
    property bool busy: false
    property int iconSize: 24
    width: 44
    height: 44
    padding: 0
    focusPolicy: Qt.StrongFocus
    // Return and Enter press it as Space does.
    Keys.onReturnPressed: event => { if (!event.isAutoRepeat && enabled) clicked() }
    Keys.onEnterPressed: event => { if (!event.isAutoRepeat && enabled) clicked() }
    Accessible.role: Accessible.Button
    Accessible.name: tip
    ToolTip.visible: (hovered || visualFocus) && tip !== ""
    ToolTip.text: tip
    ToolTip.delay: 500
    background: Rectangle {
        radius: width / 2
        color: Theme.mediaButton
        border.width: button.visualFocus ? 2 : 0
        border.color: Theme.onMedia
    }
    contentItem: Item {
        TintedSvgIcon {
            anchors.centerIn: parent
            width: button.iconSize
            height: button.iconSize
            visible: !button.busy
            asset: button.asset
            color: Theme.onMedia
            opacity: button.enabled ? 1 : 0.38
        }
        BusyIndicatorRing {
            anchors.centerIn: parent
            scale: 0.5
            visible: button.busy
            color: Theme.onMedia
        }
    }
}
