import QtQuick
import Nolu

// A titled block of a card (a command, details, a warning): the title in
// small bold letters, the body as selectable text, on the surface or on
// the colours given.
Rectangle {
    id: block
    // The family of the ordinary texts, for the bodies that are not code.
    readonly property string plainFamily: plainProbe.font.family
    property string title
    property string body
    property real scale: 1.0
    property bool monospace: false
    property color titleColor: Theme.textSecondary
    property color bodyColor: Theme.textPrimary
    property bool strong: false
    width: parent ? parent.width : implicitWidth
    implicitHeight: column.implicitHeight + 16
    height: implicitHeight
    visible: body !== ""
    radius: Theme.radiusSmall
    color: Theme.surface
    border.width: 1
    border.color: Theme.border
    Column {
        id: column
        x: 8
        y: 8
        width: block.width - 16
        spacing: 4
        CardLabel {
            text: block.title
            scale: block.scale
            size: 11
            font.weight: Font.Bold
            color: block.titleColor
        }
        TextEdit {
            width: parent.width
            text: block.body
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            font.family: block.monospace ? "monospace" : block.plainFamily
            font.pixelSize: (block.monospace ? 12 : 12.5) * block.scale
            font.weight: block.strong ? Font.DemiBold : Font.Normal
            color: block.bodyColor
            selectionColor: Qt.alpha(Theme.accent, 0.3)
            textFormat: TextEdit.PlainText
            Accessible.role: Accessible.StaticText
            Accessible.name: block.title + ": " + block.body
        }
    }
    Text {
        id: plainProbe
        visible: false
        textFormat: Text.PlainText
    }
}
