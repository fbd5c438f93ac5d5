import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Controls.Material
import QtQuick.Controls.Material.impl
import Nolu

// The app's text button: the style's button that also runs on Return and
// Enter while it holds the keyboard (the style takes Space only, and the key
// went on to the page's or the dialog's own Return action), with the accent
// ring while focused from the keyboard (the style's grey tint is too faint
// to find). A face that draws its own focus mark sets `ringed: false`.
//
// `busy` (its own request runs; faces with a spinner show it) and `waiting`
// (for the page's request, a countdown) show the disabled look and refuse
// presses but keep the button enabled: a disabled item gives up the
// keyboard, so Tab started over from the page's first control and Return
// went to the page. Faces of their own read `available`, not `enabled`.
Button {
    id: button
    property bool ringed: true
    property alias focusRing: ring
    property bool busy: false
    property bool waiting: false
    readonly property bool available: enabled && !busy && !waiting
    // For faces that draw their own ring: focused, and the keyboard in use
    // (the style's visualFocus stays true after a click on a button Tab
    // reached).
    readonly property bool keyboardFocused: activeFocus && KeyboardFocus.ringsShown

    Keys.onReturnPressed: event => button.keyClick(event)
    Keys.onEnterPressed: event => button.keyClick(event)
    Keys.onPressed: event => busyGuard.refusePress(event)
    Keys.onReleased: event => busyGuard.refuseRelease(event)
    Accessible.description: enabled && !available ? I18n.t("common_please_wait") : ""

    // As Space does: one click per press, a checkable button toggles first.
    // With a modifier the key is not the button's (Ctrl+Return sends).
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
    icon.color: !available ? Material.hintTextColor
                : flat && highlighted ? Material.accentColor
                : highlighted ? Material.primaryHighlightedTextColor : Material.foreground
    contentItem: IconLabel {
        spacing: button.spacing
        mirrored: button.mirrored
        display: button.display
        icon: button.icon
        text: button.text
        font: button.font
        color: !button.available ? button.Material.hintTextColor
               : button.flat && button.highlighted ? button.Material.accentColor
               : button.highlighted ? button.Material.primaryHighlightedTextColor : button.Material.foreground
    }
    background: Rectangle {
        implicitWidth: 64
        implicitHeight: button.Material.buttonHeight
        radius: 2
        color: !button.available ? button.Material.buttonDisabledColor
               : button.highlighted ? (button.checked ? button.Material.highlightedCheckedButtonColor
                                                      : button.Material.highlightedButtonColor)
               : button.Material.buttonColor
        PaddedRectangle {
            y: parent.height - 4
            width: parent.width
            height: 4
            radius: 2
            topPadding: -2
            clip: true
            visible: button.checkable && (!button.highlighted || button.flat)
            color: button.checked && button.available ? button.Material.accentColor
                                                      : button.Material.secondaryTextColor
        }
        // The raised button's resting shadow (the effect's own scope does
        // not reach the button's state). The software renderer draws no
        // face through the effect: there the face goes without it.
        layer.enabled: button.available && button.Material.buttonColor.a > 0
                       && GraphicsInfo.api !== GraphicsInfo.Software
        layer.effect: ElevationEffect { elevation: 2 }
        AppRipple {
            clipRadius: 2
            width: parent.width
            height: parent.height
            pressed: button.pressed
            anchor: button
            active: button.available && (button.down || button.visualFocus || button.hovered)
            color: button.flat && button.highlighted ? button.Material.highlightedRippleColor
                                                     : button.Material.rippleColor
        }
    }

    BusyPressGuard {
        id: busyGuard
        busy: button.enabled && !button.available
    }

    // On the face's edge: the style insets the face, and lists and dialogs
    // clip at the button's sides.
    FocusRing {
        id: ring
        anchors.fill: button.background ? button.background : button
        anchors.margins: 0
        // A filled face in the accent colour would swallow the outline.
        contrasting: button.highlighted
        focused: button.ringed && button.activeFocus
    }
}
