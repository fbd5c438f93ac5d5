import QtQuick
import Nolu
import Nolu.Settings

// A label taking the free width and its value in bold.
Item {
    id: row
    property string label: ""
    property string value: ""
    width: parent ? parent.width : implicitWidth
    implicitHeight: Math.max(labelText.implicitHeight, valueText.implicitHeight)
    Accessible.role: Accessible.StaticText
    Accessible.name: label + ": " + value
    Text {
        id: labelText
        anchors.left: parent.left
        anchors.right: valueText.left
        anchors.rightMargin: Theme.spacingSmall
        anchors.verticalCenter: parent.verticalCenter
        text: row.label
        textFormat: Text.PlainText
        elide: Text.ElideRight
        color: Theme.textSecondary
        font.pixelSize: 13
        Accessible.ignored: true
    }
    Text {
        id: valueText
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        text: row.value
        textFormat: Text.PlainText
        color: Theme.textPrimary
        font.pixelSize: 15
        font.weight: Font.Bold
        Accessible.ignored: true
    }
}
