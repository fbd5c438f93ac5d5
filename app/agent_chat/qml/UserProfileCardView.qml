import QtQuick
import Nolu
import Nolu.AgentChat

// A person shared as a card: the caption, the avatar and the name; a tap
// (or Enter) opens their profile when the card stands in a chat.
CardFrame {
    id: card
    objectName: "chat_message_card_user_profile"
    maxCardWidth: 320
    width: Math.max(Math.min(220, maxWidth), Math.min(maxCardWidth, maxWidth, row.implicitWidth + 2 * padding))
    activeFocusOnTab: actionable && keyboardReachable
    Accessible.role: actionable ? Accessible.Button : Accessible.StaticText
    Accessible.name: (view.caption || "") + ": " + (view.name || "")
    Keys.onReturnPressed: cardState.open()
    Keys.onEnterPressed: cardState.open()
    Keys.onSpacePressed: cardState.open()
    FocusRing { radius: card.radius + 2 }

    CardLabel {
        text: card.view.caption || ""
        scale: card.textScale
        size: 11
        font.weight: Font.Bold
        color: card.cardInk
    }
    Row {
        id: row
        spacing: 10
        AppAvatar {
            size: 36 * card.textScale
            name: card.view.name || ""
            imageUrl: card.view.avatarUrl || ""
            colour: CoreViews.paletteColorFor(card.view.colourKey || "")
        }
        Text {
            width: Math.min(implicitWidth, card.width - 2 * card.padding - 46 * card.textScale)
            anchors.verticalCenter: parent.verticalCenter
            text: card.view.name || ""
            font.pixelSize: 14 * card.textScale
            font.weight: Font.Bold
            color: Theme.textPrimary
            elide: Text.ElideRight
            textFormat: Text.PlainText
        }
    }
    TapHandler {
        enabled: card.actionable
        onTapped: card.cardState.open()
    }
    HoverHandler {
        enabled: card.actionable
        cursorShape: Qt.PointingHandCursor
    }
}
