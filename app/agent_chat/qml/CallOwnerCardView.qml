import QtQuick
import Nolu
import Nolu.AgentChat

// An agent asks its owner for a voice call; "接听" answers it when the card
// stands in a chat.
CardFrame {
    id: card
    objectName: "chat_message_card_call_owner"
    maxCardWidth: 360
    width: Math.max(Math.min(220, maxWidth), Math.min(maxCardWidth, maxWidth, line.implicitWidth + 2 * padding))

    Row {
        id: line
        spacing: 10
        CardIconTile {
            asset: "assets/icons/call.svg"
            tone: card.cardColor
            scale: card.textScale
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            width: Math.min(implicitWidth, card.maxCardWidth - 2 * card.padding - 130 * card.textScale)
            anchors.verticalCenter: parent.verticalCenter
            text: card.view.text || ""
            font.pixelSize: 13 * card.textScale
            font.weight: Font.DemiBold
            color: Theme.textPrimary
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
        }
        CardButton {
            objectName: "chat_message_card_call_owner_accept"
            visible: card.actionable
            text: card.view.accept || ""
            filled: true
            compact: true
            tone: card.cardColor
            scale: card.textScale
            activeFocusOnTab: card.keyboardReachable && card.actionable
            anchors.verticalCenter: parent.verticalCenter
            onClicked: card.cardState.accept()
        }
    }
}
