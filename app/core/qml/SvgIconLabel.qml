import QtQuick
import Nolu

// A control's icon and text side by side, the icon drawn from its SVG in the
// text's colour. A style's own icon label reads its icon as an image, and
// the first image a process reads loads every image format's plugin with its
// codec libraries. Ignored by screen readers: the control names itself.
Item {
    id: label
    property string asset
    property int iconSize: 24
    property string text
    property font font
    property color color
    property real spacing: 6
    // Centred in the label's width, or from its left edge.
    property bool centred: true
    implicitWidth: row.implicitWidth
    implicitHeight: row.implicitHeight

    Row {
        id: row
        x: label.centred ? Math.round((label.width - width) / 2) : 0
        anchors.verticalCenter: parent.verticalCenter
        spacing: label.spacing
        TintedSvgIcon {
            anchors.verticalCenter: parent.verticalCenter
            width: label.iconSize
            height: label.iconSize
            asset: label.asset
            color: label.color
        }
        Text {
            Accessible.ignored: true
            anchors.verticalCenter: parent.verticalCenter
            textFormat: Text.PlainText
            text: label.text
            font: label.font
            color: label.color
        }
    }
}
