pragma ComponentBehavior: Bound
import QtQuick
import Nolu
import Nolu.Conversations

// The chips after a tile's title (threads, sessions, visitor, mention,
// draft) and the muted rows' unread dot.
Row {
    id: chipRow
    required property ConversationTile host
    anchors.verticalCenter: parent.verticalCenter
    spacing: Theme.spacingXSmall
    Repeater {
        model: chipRow.host.chips
        delegate: Item {
            id: chip
            required property var modelData
            readonly property bool marker: chip.modelData.kind === "mutedUnread"
            readonly property bool mention: chip.modelData.kind === "mention"
            anchors.verticalCenter: parent ? parent.verticalCenter : undefined
            width: marker ? 6 : chipText.implicitWidth + 10
            height: marker ? 6 : 18

            Rectangle {
                anchors.fill: parent
                radius: chip.marker ? 3 : Theme.radiusTiny * 2
                color: chip.marker ? Theme.unread
                                   : chip.mention ? Qt.alpha(Theme.mention, 0.14) : Theme.surfaceSunken
            }
            Text {
                id: chipText
                visible: !chip.marker
                Accessible.ignored: true
                textFormat: Text.PlainText
                anchors.centerIn: parent
                text: chip.modelData.textKey !== "" ? I18n.t(chip.modelData.textKey)
                                                    : chip.modelData.text
                color: chip.mention ? Theme.mention : Theme.textSecondary
                font.pixelSize: Theme.fontCaption
                font.weight: Font.DemiBold
            }
        }
    }
}
