import QtQuick
import QtQuick.Controls.Material

// A text link of the sign-in pages. A real control, so that it sits in the
// Tab order, answers Space and Enter and reads as a link.
AbstractButton {
    id: link
    font.pixelSize: 13
    padding: 2
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.Link
    Accessible.name: text
    Keys.onReturnPressed: link.clicked()
    Keys.onEnterPressed: link.clicked()

    contentItem: Label {
        text: link.text
        font.pixelSize: link.font.pixelSize
        font.underline: link.visualFocus || link.hovered
        color: link.enabled ? "#E63946" : "#C9CDD2"
    }
    background: Rectangle {
        color: "transparent"
        radius: 4
        border.width: link.visualFocus ? 2 : 0
        border.color: link.Material.accent
    }
    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }
}
