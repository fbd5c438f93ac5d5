import QtQuick
import Nolu
import Nolu.AgentChat

// A conversation shared as a card: a link-like line with a group or person
// glyph; a tap (or Enter) opens that conversation.
CardFrame {
    id: card
    objectName: "chat_message_card_conversation"
    padding: 8
    maxCardWidth: 260
    color: Theme.transparent
    border.width: 0
    width: Math.min(maxCardWidth, maxWidth, line.implicitWidth + 2 * padding)
    activeFocusOnTab: actionable && keyboardReachable
    Accessible.role: actionable ? Accessible.Link : Accessible.StaticText
    Accessible.name: card.view.title || ""
    Keys.onReturnPressed: cardState.open()
    Keys.onEnterPressed: cardState.open()
    Keys.onSpacePressed: cardState.open()
    FocusRing { radius: card.radius + 2 }

    Row {
        id: line
        spacing: 6
        TintedSvgIcon {
            width: 18 * card.textScale
            height: width
            asset: card.view.group ? "assets/icons/group.svg" : "assets/icons/person.svg"
            color: card.cardInk
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            width: Math.min(implicitWidth, card.maxCardWidth - 2 * card.padding - 24 * card.textScale)
            text: card.view.title || ""
            font.pixelSize: 14 * card.textScale
            font.underline: true
            color: card.cardInk
            elide: Text.ElideRight
            maximumLineCount: 1
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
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
