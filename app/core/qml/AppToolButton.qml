import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Controls.Material
import Nolu

// The app's tool (icon) button: as `AppButton`, it runs on Return and Enter
// while it holds the keyboard, shows a round accent ring while focused
// from the keyboard, and while `busy` or `waiting` looks disabled and takes
// no press but keeps the keyboard.
ToolButton {
    id: button
    property bool ringed: true
    property alias focusRing: ring
    property bool busy: false
    property bool waiting: false
    readonly property bool available: enabled && !busy && !waiting

    Keys.onReturnPressed: event => button.keyClick(event)
    Keys.onEnterPressed: event => button.keyClick(event)
    Keys.onPressed: event => busyGuard.refusePress(event)
    Keys.onReleased: event => busyGuard.refuseRelease(event)
    Accessible.description: enabled && !available ? I18n.t("common_please_wait") : ""

    function keyClick(event: KeyEvent) {
        if ((event.modifiers & ~Qt.KeypadModifier) !== 0) {
            event.accepted = false
            return
        }
        if (!event.isAutoRepeat)
            button.press()
    }

    function press() {
        if (!button.available)
            return
        if (button.checkable) {
            button.toggle()
            button.toggled()
        }
        button.clicked()
    }

    // The style's face, disabled while busy as well.
    icon.color: !available ? Material.hintTextColor : checked || highlighted ? Material.accent : Material.foreground
    contentItem: IconLabel {
        spacing: button.spacing
        mirrored: button.mirrored
        display: button.display
        icon: button.icon
        text: button.text
        font: button.font
        color: !button.available ? button.Material.hintTextColor
               : button.checked || button.highlighted ? button.Material.accent : button.Material.foreground
    }
    background: AppRipple {
        readonly property bool square: button.contentItem.width <= button.contentItem.height
        implicitWidth: button.Material.touchTarget
        implicitHeight: button.Material.touchTarget
        x: (parent.width - width) / 2
        y: (parent.height - height) / 2
        clip: !square
        width: square ? parent.height / 2 : parent.width
        height: square ? parent.height / 2 : parent.height
        pressed: button.pressed
        anchor: button
        active: button.available && (button.down || button.visualFocus || button.hovered)
        color: button.Material.rippleColor
    }

    BusyPressGuard {
        id: busyGuard
        busy: button.enabled && !button.available
    }

    FocusRing {
        id: ring
        focused: button.ringed && button.activeFocus
        radius: height / 2
    }
}
