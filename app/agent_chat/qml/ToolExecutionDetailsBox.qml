import QtQuick
import Nolu

// The detail of a tool run: its caption in bold and the text, on a muted
// surface.
Rectangle {
    id: box
    // The family of the ordinary texts, for the bodies that are not code.
    readonly property string plainFamily: plainProbe.font.family
    property string caption
    property string body
    property bool monospace: false
    property real scale: 1.0
    width: parent ? parent.width : implicitWidth
    implicitHeight: column.implicitHeight + 16
    height: implicitHeight
    radius: Theme.radiusSmall
    color: Theme.surfaceMuted
    Column {
        id: column
        x: 8
        y: 8
        width: box.width - 16
        spacing: 4
        CardLabel {
            text: box.caption
            scale: box.scale
            size: 11.5
            font.weight: Font.Bold
        }
        TextEdit {
            width: parent.width
            text: box.body
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            font.family: box.monospace ? "monospace" : box.plainFamily
            font.pixelSize: (box.monospace ? 12 : 11) * box.scale
            color: Qt.alpha(Theme.textPrimary, 0.78)
            selectionColor: Qt.alpha(Theme.accent, 0.3)
            textFormat: TextEdit.PlainText
        }
    }
    Text {
        id: plainProbe
        visible: false
        textFormat: Text.PlainText
    }
}
