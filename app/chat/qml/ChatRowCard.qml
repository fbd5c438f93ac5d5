import QtQuick
import Nolu.Chat
import Nolu.AgentChat

// The card of a message row: the chat keeps each card's state by message,
// so a row item reused for another message shows that message's card as
// its user left it.
ChatMessageCardView {
    id: rowCard
    required property ChatMessageRow host
    readonly property ChatCtrl ctrl: host.ctrl
    readonly property string msgId: host.msgId
    x: host.own ? parent.width - width : 0
    textScale: host.textScale
    maxWidth: Math.max(120, host.listWidth * 0.8 - host.avatarColumn)
    // A card that waits for an answer (an approval, a question, a folder
    // to open) is on the Tab chain wherever it shows; the others once their
    // row is the current one.
    keyboardReachable: host.current || waitsForAnswer
    readonly property string cardKind: cardState !== null ? cardState.kind : ""
    readonly property bool waitsForAnswer: cardKind === "exec_approval" || cardKind === "agent_question"
                                           || cardKind === "agent_open_session"
    cardState: ctrl && ctrl.cardStates.revision >= 0 ? ctrl.cardStates.stateOf(msgId) : null
    // The row is ringed while the keyboard is in one of the card's controls
    // (the row need not be the current one: that would take the keyboard
    // from the control into the row).
    Connections {
        target: rowCard.Window.window
        function onActiveFocusItemChanged() {
            let inside = false
            for (let p = rowCard.Window.activeFocusItem; p && !inside; p = p.parent)
                inside = p === rowCard
            rowCard.host.keyboardInCard = inside
        }
    }
}
