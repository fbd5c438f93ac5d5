import QtQuick
import Nolu

// A numbered step of the agent API's connection: the number in a circle, the
// title over its status, a check mark once done or a lock while it must
// wait; what the step holds follows below.
Rectangle {
    id: card
    property int number: 1
    property string title: ""
    property string status: ""
    property bool done: false
    property bool locked: false
    default property alias content: body.data
    width: parent ? parent.width : 0
    height: column.height + 2 * Theme.spacingLarge
    radius: 14
    color: done ? Qt.alpha(Theme.accent, 0.05) : Theme.surface
    border.color: done ? Qt.alpha(Theme.accent, 0.35) : Qt.alpha(Theme.outline, 0.2)
    Accessible.role: Accessible.Grouping
    Accessible.name: number + ". " + title + ", " + status

    Column {
        id: column
        x: Theme.spacingLarge
        y: Theme.spacingLarge
        width: parent.width - 2 * Theme.spacingLarge
        spacing: 14
        Item {
            width: parent.width
            height: Math.max(28, heading.height)
            Rectangle {
                id: circle
                width: 28
                height: 28
                radius: 14
                anchors.verticalCenter: parent.verticalCenter
                color: Qt.alpha(Theme.accent, 0.12)
                Text {
                    anchors.centerIn: parent
                    textFormat: Text.PlainText
                    text: card.number
                    color: Theme.accent
                    font.pixelSize: Theme.fontBodyMedium
                    font.weight: Font.Bold
                    Accessible.ignored: true
                }
            }
            Column {
                id: heading
                anchors.left: circle.right
                anchors.leftMargin: Theme.spacingMedium
                anchors.right: mark.left
                anchors.rightMargin: Theme.spacingSmall
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                Text {
                    width: parent.width
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    text: card.title
                    color: Theme.textPrimary
                    font.pixelSize: Theme.fontBodyLarge
                    font.weight: Font.Bold
                    Accessible.ignored: true
                }
                Text {
                    width: parent.width
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    text: card.status
                    color: Qt.alpha(Theme.textPrimary, 0.72)
                    font.pixelSize: Theme.fontBodySmall
                    Accessible.ignored: true
                }
            }
            TintedSvgIcon {
                id: mark
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: 20
                height: 20
                visible: card.done || card.locked
                asset: card.done ? "assets/icons/check.svg" : "assets/icons/lock.svg"
                color: card.done ? Theme.accent : Qt.alpha(Theme.textPrimary, 0.55)
            }
        }
        Column {
            id: body
            width: parent.width
            spacing: 12
            visible: children.length > 0
        }
    }
}
