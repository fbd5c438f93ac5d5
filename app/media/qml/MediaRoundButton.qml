import QtQuick
import QtQuick.Controls
import Nolu

// The round buttons of the full-window media views: a white icon on black
// at 40 %, its tooltip also its accessible name; a spinner in its place
// while `busy`, the faded icon while `waiting` (something else has to end
// first).
RoundButton {
    id: button
    property string asset
    property string tip
    property bool busy: false
    property bool waiting: false
    readonly property bool available: enabled && !busy && !waiting
    property int iconSize: 24
    width: 44
    height: 44
    padding: 0
    focusPolicy: Qt.StrongFocus
    // Return and Enter press it as Space does.
    // While busy or waiting it takes no press but keeps the keyboard (as
    // `AppButton`).
    Keys.onReturnPressed: event => { if (!event.isAutoRepeat && available) clicked() }
    Keys.onEnterPressed: event => { if (!event.isAutoRepeat && available) clicked() }
    Keys.onPressed: event => busyGuard.refusePress(event)
    Keys.onReleased: event => busyGuard.refuseRelease(event)
    Accessible.description: enabled && !available ? I18n.t("common_please_wait") : ""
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
            opacity: button.available ? 1 : 0.38
        }
        BusyIndicatorRing {
            anchors.centerIn: parent
            scale: 0.5
            visible: button.busy
            color: Theme.onMedia
        }
    }
    BusyPressGuard {
        id: busyGuard
        busy: button.enabled && !button.available
    }
}
