import QtQuick
import QtQuick.Controls
import Nolu

// The app's text button: the style's button that also runs on Return and
// Enter while it holds the keyboard (the style takes Space only, and the key
// went on to the page's or the dialog's own Return action), with the accent
// ring while focused from the keyboard (the style's grey tint is too faint
// to find). A face that draws its own focus mark sets `ringed: false`.
Button {
    id: button
    property bool ringed: true
    property alias focusRing: ring

    Keys.onReturnPressed: event => button.keyClick(event)
    Keys.onEnterPressed: event => button.keyClick(event)

    // As Space does: one click per press, a checkable button toggles first.
    // With a modifier the key is not the button's (Ctrl+Return sends).
    function keyClick(event: KeyEvent) {
        if ((event.modifiers & ~Qt.KeypadModifier) !== 0) {
            event.accepted = false
            return
        }
        if (event.isAutoRepeat || !button.enabled)
            return
        if (button.checkable) {
            button.toggle()
            button.toggled()
        }
        button.clicked()
    }

    // On the face's edge: the style insets the face, and lists and dialogs
    // clip at the button's sides.
    FocusRing {
        id: ring
        anchors.fill: button.background ? button.background : button
        anchors.margins: 0
        visible: button.ringed && button.visualFocus
    }
}
