import QtQuick
import Nolu.Chat
import Nolu.AgentChat

// The card of a message row: the chat keeps each card's state by message,
// so a row item reused for another message shows that message's card as
// its user left it.
ChatMessageCardView {
    required property ChatMessageRow host
    readonly property ChatCtrl ctrl: host.ctrl
    readonly property string msgId: host.msgId
    x: host.own ? parent.width - width : 0
    textScale: host.textScale
    maxWidth: Math.max(120, host.listWidth * 0.8 - host.avatarColumn)
    keyboardReachable: host.current
    cardState: ctrl && ctrl.cardStates.revision >= 0 ? ctrl.cardStates.stateOf(msgId) : null
}
