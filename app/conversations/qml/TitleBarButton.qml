import QtQuick
import QtQuick.Controls.Material
import Nolu

// An icon button of a title bar, with its name as tooltip (unless told not
// to show one) and as accessible name. A plain item with the app's ripple
// rather than a ToolButton: it looks and answers as one (hover, press
// and keyboard focus show the ripple; Space, Return and Enter activate it; a
// press takes the focus without showing it), but builds no deferred content
// or background, which the home's first frame paid for each title-bar button.
Item {
    id: button
    property string iconAsset: ""
    property string label: ""
    property bool showTip: true
    readonly property bool hovered: hover.hovered
    readonly property bool pressed: tap.pressed || keyDown
    // Focus from the keyboard shows the ripple, focus from a press does not.
    readonly property bool visualFocus: activeFocus && !focusFromPress
    property bool focusFromPress: false
    property bool keyDown: false
    // Its request runs (a reload): looks disabled and is not activated, but
    // keeps the keyboard, which a disabled button gives up.
    property bool busy: false
    signal activated()

    function activate() {
        if (button.enabled && !button.busy)
            button.activated()
    }

    implicitWidth: 40
    implicitHeight: 40
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.focusable: true
    Accessible.onPressAction: button.activate()
    Accessible.description: busy ? I18n.t("common_please_wait") : ""
    ToolTip.visible: showTip && label !== "" && (hovered || visualFocus)
    ToolTip.text: label
    ToolTip.delay: 500

    onActiveFocusChanged: if (!activeFocus) {
        focusFromPress = false
        keyDown = false
    }

    Keys.onPressed: event => {
        // Return and Enter run it at once, as on the app's other buttons;
        // with a modifier the key is not the button's.
        if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter)
                && (event.modifiers & ~Qt.KeypadModifier) === 0) {
            event.accepted = true
            if (!event.isAutoRepeat)
                button.activate()
        } else if (event.key === Qt.Key_Space || event.key === Qt.Key_Select) {
            if (!event.isAutoRepeat)
                keyDown = true
            event.accepted = true
        }
    }
    Keys.onReleased: event => {
        if ((event.key === Qt.Key_Space || event.key === Qt.Key_Select) && !event.isAutoRepeat) {
            event.accepted = true
            if (keyDown) {
                keyDown = false
                button.activate()
            }
        }
    }

    // As the style's tool button draws it: a ripple of half the button's
    // height, centred.
    AppRipple {
        x: (parent.width - width) / 2
        y: (parent.height - height) / 2
        width: parent.height / 2
        height: parent.height / 2
        pressed: button.pressed
        anchor: button
        active: button.enabled && !button.busy && (button.pressed || button.visualFocus || button.hovered)
        color: button.Material.rippleColor
    }

    // The ripple alone is too faint to find the keyboard by. Drawn on the
    // button's own edge: around it, the ring would touch the window's top
    // edge in a bar barely taller than the button, be cut off by a clipping
    // row, or meet the next button of a tight row.
    FocusRing {
        focused: button.visualFocus
        radius: height / 2
        anchors.margins: 0
    }

    TintedSvgIcon {
        anchors.centerIn: parent
        width: 22
        height: 22
        asset: button.iconAsset
        color: button.busy ? Theme.textDisabled : Theme.textPrimary
    }

    HoverHandler {
        id: hover
    }
    TapHandler {
        id: tap
        gesturePolicy: TapHandler.ReleaseWithinBounds
        onPressedChanged: if (pressed && !button.activeFocus) {
            button.focusFromPress = true
            button.forceActiveFocus(Qt.MouseFocusReason)
        }
        onTapped: button.activate()
    }
}
