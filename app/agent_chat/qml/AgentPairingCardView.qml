import QtQuick
import Nolu
import Nolu.AgentChat

// A pairing code with its copy button, the instruction and the command that
// uses the code.
CardFrame {
    id: card
    objectName: "chat_message_card_agent_pairing"

    CardHeader {
        asset: "assets/icons/key.svg"
        tone: card.cardColor
        title: card.view.label || ""
        scale: card.textScale
        CardButton {
            objectName: "chat_message_card_agent_pairing_copy"
            text: card.view.copyText || ""
            iconAsset: card.view.copied ? "assets/icons/check.svg" : "assets/icons/copy.svg"
            filled: false
            compact: true
            tone: card.cardColor
            scale: card.textScale
            activeFocusOnTab: card.keyboardReachable
            onClicked: card.cardState.copyCode()
        }
    }
    CardLabel {
        text: card.view.codeCaption || ""
        scale: card.textScale
        size: 11.5
        color: Theme.textSecondary
    }
    Rectangle {
        width: parent.width
        height: code.implicitHeight + 16
        radius: Theme.radiusSmall
        color: Theme.surface
        border.width: 1
        border.color: Qt.alpha(card.cardColor, 0.4)
        TextEdit {
            id: code
            x: 10
            width: parent.width - 20
            anchors.verticalCenter: parent.verticalCenter
            text: card.view.code || ""
            readOnly: true
            selectByMouse: true
            font.family: "monospace"
            font.pixelSize: 24 * card.textScale
            font.weight: Font.ExtraBold
            color: Theme.textPrimary
            selectionColor: Qt.alpha(Theme.accent, 0.3)
            textFormat: TextEdit.PlainText
            Accessible.role: Accessible.StaticText
            Accessible.name: (card.view.codeCaption || "") + ": " + text
        }
    }
    CardLabel {
        text: card.view.instruction || ""
        scale: card.textScale
        size: 12.5
        color: Theme.textBody
    }
    CardLabel {
        text: card.view.command ? card.view.commandLabel + card.view.command : ""
        scale: card.textScale
        size: 12
        color: Theme.textSecondary
        font.family: "monospace"
    }
}
