import QtQuick
import Nolu.Chat
import Nolu.AgentChat

// The card of a message row: the chat keeps each card's state by message,
// so a row item reused for another message shows that message's card as
// its user left it.
ChatMessageCardView {
    property ChatCtrl ctrl
    property string msgId
    cardState: ctrl && ctrl.cardStates.revision >= 0 ? ctrl.cardStates.stateOf(msgId) : null
}
