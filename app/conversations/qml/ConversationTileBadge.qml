pragma ComponentBehavior: Bound
import QtQuick
import Nolu
import Nolu.Conversations

// The unread count over the avatar's corner, ringed in the tile's colour.
Rectangle {
    id: badge
    required property ConversationTile host
    objectName: "unreadBadge"
    height: 18
    width: Math.max(height, badgeLabel.implicitWidth + 10)
    radius: height / 2
    x: parent.width - width / 2 - 2
    y: -4
    color: Theme.unread
    border.color: badge.host.tinted ? Theme.surface : badge.host.faceColor
    border.width: 2
    Text {
        id: badgeLabel
        Accessible.ignored: true
        textFormat: Text.PlainText
        anchors.centerIn: parent
        text: badge.host.badgeText
        color: Theme.onAccent
        font.pixelSize: Theme.fontCaption
        font.weight: Font.Bold
    }
}
