import QtQuick
import QtQuick.Controls.Material
import Nolu

// A text link of the sign-in pages. A real control, so that it sits in the
// Tab order, answers Space and Enter and reads as a link.
AbstractButton {
    id: link
    font.pixelSize: Theme.fontBodyMedium
    padding: 2
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.Link
    // Qt 6.4 gives a Control its type's role when a screen reader starts
    // (a button); the link's role is put back.
    Accessible.onRoleChanged: Accessible.role = Accessible.Link
    Accessible.name: text
    Keys.onReturnPressed: link.clicked()
    Keys.onEnterPressed: link.clicked()

    contentItem: Label {
        text: link.text
        textFormat: Text.PlainText
        font.pixelSize: link.font.pixelSize
        font.underline: link.visualFocus || link.hovered
        color: link.enabled ? Theme.accent : Theme.textDisabled
    }
    background: Rectangle {
        color: Theme.transparent
        radius: 4
        border.width: link.visualFocus ? 2 : 0
        border.color: link.Material.accent
    }
    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }
}
