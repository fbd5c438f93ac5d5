pragma ComponentBehavior: Bound
import QtQuick
import Nolu
import Nolu.AgentChat

// An agent asks before it runs a command: the command, where it would run
// and for how long the request stays open, and one button per decision the
// agent allows; once the agent reports, the outcome instead of the buttons.
CardFrame {
    id: card
    objectName: "chat_message_card_exec_approval"
    // Untyped: its actions are those of the approval card.
    readonly property var approval: cardState
    readonly property var chip: view.chip || ({})

    Item {
        width: parent.width
        height: Math.max(tile.height, head.implicitHeight)
        CardIconTile {
            id: tile
            asset: "assets/icons/terminal.svg"
            tone: card.cardColor
            scale: card.textScale
        }
        Column {
            id: head
            x: tile.width + 10
            width: parent.width - x
            spacing: 3
            anchors.verticalCenter: parent.verticalCenter
            Item {
                width: parent.width
                height: Math.max(title.implicitHeight, statusChip.height)
                CardLabel {
                    id: title
                    width: parent.width - (statusChip.visible ? statusChip.width + 6 : 0)
                    text: card.view.title || ""
                    scale: card.textScale
                    size: 13.5
                    font.weight: Font.Bold
                    color: card.cardInk
                }
                CardStatusChip {
                    id: statusChip
                    objectName: "chat_message_card_exec_approval_status"
                    anchors.right: parent.right
                    text: card.chip.text || ""
                    tone: card.toneColor(card.chip.tone || "accent")
                    scale: card.textScale
                }
            }
            CardLabel {
                text: card.view.hint || ""
                scale: card.textScale
                size: 11.5
                color: Theme.textSecondary
            }
        }
    }
    Rectangle {
        width: parent.width
        visible: (card.view.warning || "") !== ""
        height: warning.implicitHeight + 12
        radius: Theme.radiusSmall
        color: Theme.errorSurface
        CardLabel {
            id: warning
            x: 8
            y: 6
            width: parent.width - 16
            text: card.view.warning || ""
            scale: card.textScale
            size: 12.5
            font.weight: Font.DemiBold
            color: Theme.error
        }
    }
    CardTitledBlock {
        title: card.view.commandCaption || ""
        body: card.view.command || ""
        monospace: true
        scale: card.textScale
    }
    Flow {
        width: parent.width
        spacing: 6
        Repeater {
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
    // The caption over the whole row, the buttons on one line as far as the
    // card's width allows, all of the same height and top.
    Column {
        objectName: "chat_message_card_exec_approval_decisions"
        width: parent.width
        spacing: 4
        visible: card.view.showDecisions === true
        CardLabel {
            objectName: "chat_message_card_exec_approval_recommended"
            text: card.view.recommendedCaption || ""
            scale: card.textScale
            size: 10.5
            font.weight: Font.DemiBold
            color: card.cardInk
        }
        Flow {
            width: parent.width
            spacing: 8
            // By count: a new view map keeps the buttons (and the focus on one).
            Repeater {
                model: card.view.showDecisions && card.view.buttons ? card.view.buttons.length : 0
                CardButton {
                    id: decision
                    required property int index
                    readonly property var modelData: card.view.buttons[index] || ({})
                    objectName: modelData.key
                    text: modelData.label
                    filled: modelData.filled
                    busy: modelData.spinner
                    iconAsset: modelData.danger ? "assets/icons/close.svg"
                             : modelData.filled ? "assets/icons/check.svg" : ""
                    tone: modelData.danger ? Theme.error : card.cardColor
                    scale: card.textScale
                    enabled: modelData.enabled
                    activeFocusOnTab: card.keyboardReachable && enabled
                    onClicked: if (card.approval) card.approval.press(decision.modelData.decision)
                }
            }
        }
    }
    CardLabel {
        objectName: "chat_message_card_exec_approval_submit_error"
        text: card.view.showDecisions ? (card.view.error || "") : ""
        scale: card.textScale
        size: 12
        font.weight: Font.DemiBold
        color: Theme.error
        Accessible.role: Accessible.AlertMessage
        Accessible.name: text
    }
    ExecApprovalOutcomePanel {
        objectName: "chat_message_card_exec_approval_resolution"
        outcome: card.view.resolution || ({})
        frame: card
    }
    Rectangle {
        width: parent.width
        visible: (card.view.expiredHint || "") !== ""
        height: expired.implicitHeight + 12
        radius: Theme.radiusSmall
        color: Theme.errorSurface
        CardLabel {
            id: expired
            objectName: "chat_message_card_exec_approval_expired_hint"
            x: 8
            y: 6
            width: parent.width - 16
            text: card.view.expiredHint || ""
            scale: card.textScale
            size: 12.5
            color: Theme.error
        }
    }
    ExecApprovalOutcomePanel {
        objectName: "chat_message_card_exec_approval_execution"
        outcome: card.view.execution || ({})
        frame: card
    }
}
