import QtQuick
import QtQuick.Controls
import Nolu

// The app's tool (icon) button: as `AppButton`, it runs on Return and Enter
// while it holds the keyboard and shows a round accent ring while focused
// from the keyboard.
ToolButton {
    id: button
    property bool ringed: true
    property alias focusRing: ring

    Keys.onReturnPressed: event => button.keyClick(event)
    Keys.onEnterPressed: event => button.keyClick(event)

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

    FocusRing {
        id: ring
        visible: button.ringed && button.visualFocus
        radius: height / 2
    }
}
