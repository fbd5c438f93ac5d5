import QtQuick
import Nolu

// A line of a card: a small icon and its text.
Item {
    id: line
    property string iconAsset: ""
    property alias text: label.text
    implicitHeight: Math.max(16, label.implicitHeight)
    Accessible.role: Accessible.StaticText
    Accessible.name: label.text
    TintedSvgIcon {
        id: icon
        width: 16
        height: 16
        anchors.verticalCenter: parent.verticalCenter
        asset: line.iconAsset
        color: Theme.textMuted
    }
    Text {
        id: label
        anchors.left: icon.right
        anchors.leftMargin: Theme.spacingSmall
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        textFormat: Text.PlainText
        elide: Text.ElideRight
        color: Theme.textSecondary
        font.pixelSize: Theme.fontBodySmall
        Accessible.ignored: true
    }
}
