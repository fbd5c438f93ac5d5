pragma ComponentBehavior: Bound
import QtQuick
import Nolu
import Nolu.AgentChat

// What became of a command an agent asked to run, on its own: the status,
// the agent's summary, the facts of the run as chips, the command and its
// output. Read-only; its texts can be selected.
CardFrame {
    id: card
    objectName: "chat_message_card_exec_status"
    toneName: view.tone || "accent"

    Item {
        width: parent.width
        height: Math.max(tile.height, head.implicitHeight)
        CardIconTile {
            id: tile
            asset: card.view.icon || ""
            tone: card.cardColor
            scale: card.textScale
        }
        Column {
            id: head
            x: tile.width + 10
            width: parent.width - x
            spacing: 3
            anchors.verticalCenter: parent.verticalCenter
            CardLabel {
                text: card.view.title || ""
                scale: card.textScale
                size: 11
                font.weight: Font.Bold
                color: card.cardInk
            }
            Rectangle {
                width: statusText.implicitWidth + 14
                height: statusText.implicitHeight + 4
                radius: height / 2
                color: Qt.alpha(card.cardColor, 0.14)
                Text {
                    id: statusText
                    anchors.centerIn: parent
                    text: card.view.statusLabel || ""
                    font.pixelSize: 11 * card.textScale
                    font.weight: Font.DemiBold
                    color: card.cardInk
                    textFormat: Text.PlainText
                }
            }
        }
    }
    CardTitledBlock {
        title: card.view.warningTitle || ""
        body: card.view.warning || ""
        scale: card.textScale
        strong: true
        titleColor: Theme.error
        bodyColor: Theme.error
        color: Theme.errorSurface
        border.color: Theme.errorBorder
    }
    CardLabel {
        text: card.view.summary || ""
        scale: card.textScale
        size: 14
        font.weight: Font.DemiBold
    }
    Flow {
        width: parent.width
        spacing: 6
        visible: chips.count > 0
        Repeater {
            id: chips
            model: card.view.chips || []
            CardInfoChip {
                required property var modelData
                label: modelData.label
                separator: modelData.separator
                value: modelData.value
                tone: card.cardColor
                scale: card.textScale
                maxWidth: card.width - 2 * card.padding
            }
        }
    }
    CardTitledBlock {
        title: card.view.commandTitle || ""
        body: card.view.command || ""
        monospace: true
        scale: card.textScale
    }
    CardTitledBlock {
        title: card.view.detailsTitle || ""
        body: card.view.details || ""
        monospace: card.view.detailsMonospace === true
        scale: card.textScale
    }
}
