import QtQuick
import Nolu

// The head of a card: the icon tile, the title and a line under it, and
// room at the end (a chip, a button) for what the view adds.
Item {
    id: header
    property string asset
    property color tone: Theme.accent
    property string title
    property string subtitle
    property real scale: 1.0
    default property alias trailing: end.data
    width: parent ? parent.width : implicitWidth
    implicitHeight: Math.max(tile.height, texts.implicitHeight)
    height: implicitHeight
    CardIconTile {
        id: tile
        asset: header.asset
        tone: header.tone
        scale: header.scale
    }
    Column {
        id: texts
        x: tile.width + 10
        width: header.width - x - end.width - (end.width > 0 ? 8 : 0)
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        CardLabel {
            text: header.title
            scale: header.scale
            size: 13.5
            font.weight: Font.Bold
            color: Theme.toneInk(header.tone, Theme.pageBackground)
        }
        CardLabel {
            text: header.subtitle
            scale: header.scale
            size: 11.5
            color: Theme.textSecondary
        }
    }
    Row {
        id: end
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: 6
    }
}
