import QtQuick
import Nolu

// One line of the status card: its label, and its value at the end.
Item {
    id: row
    property string label: ""
    property string value: ""
    width: parent ? parent.width : 0
    implicitHeight: Math.max(labelText.implicitHeight, valueText.implicitHeight) + 4
    Accessible.role: Accessible.StaticText
    Accessible.name: label + ": " + value

    Text {
        id: labelText
        y: 2
        width: Math.min(implicitWidth, row.width * 0.5)
        text: row.label
        textFormat: Text.PlainText
        elide: Text.ElideRight
        color: Theme.textSecondary
        font.pixelSize: 13
    }
    Text {
        id: valueText
        y: 2
        anchors.right: parent.right
        width: Math.min(implicitWidth, row.width - labelText.width - 12)
        horizontalAlignment: Text.AlignRight
        text: row.value
        textFormat: Text.PlainText
        elide: Text.ElideMiddle
        color: Theme.textPrimary
        font.pixelSize: 13
        font.weight: Font.Medium
    }
}
