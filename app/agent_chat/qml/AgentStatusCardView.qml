import QtQuick
import Nolu
import Nolu.AgentChat

// An agent's status line: its category, the summary in the user's language,
// the request it reports on and its detail, in the tone of its status.
CardFrame {
    id: card
    objectName: "chat_message_card_agent_status"
    toneName: view.tone || "accent"
    Accessible.role: Accessible.StaticText
    Accessible.name: (view.label || "") + ", " + (view.category || "") + ": " + (view.summary || "")

    CardHeader {
        asset: card.view.icon || ""
        tone: card.cardColor
        title: card.view.label || ""
        subtitle: card.view.category || ""
        scale: card.textScale
    }
    CardLabel {
        text: card.view.summary || ""
        scale: card.textScale
    }
    CardLabel {
        text: card.view.reference || ""
        scale: card.textScale
        size: 11.5
        color: Theme.textSecondary
    }
    CardLabel {
        text: card.view.detail || ""
        scale: card.textScale
        size: 12
        color: Theme.textBody
    }
}
