import QtQuick
import Nolu
import Nolu.AgentChat

// What an agent thinks: the whole text, or folded its first line; one fold
// for every thinking card, kept across restarts.
CardFrame {
    id: card
    objectName: "chat_message_card_thinking"
    function fold() {
        folding = true
        cardState.toggle()
    }
    toneName: "tertiary"
    readonly property bool collapsed: view.collapsed === true
    clip: true
    Behavior on implicitHeight {
        enabled: card.folding
        NumberAnimation {
            duration: 160
            easing.type: Easing.OutCubic
            onRunningChanged: if (!running) card.folding = false
        }
    }

    CardFoldHeader {
        objectName: "chat_message_card_thinking_toggle"
        asset: "assets/icons/lightbulb.svg"
        tone: card.cardColor
        label: card.view.label || ""
        toggleText: card.view.toggle || ""
        expanded: !card.collapsed
        scale: card.textScale
        reachable: card.keyboardReachable
        onClicked: card.fold()
    }
    Text {
        width: parent.width
        visible: text !== ""
        text: card.collapsed ? (card.view.preview || "") : (card.view.content || "")
        font.pixelSize: 12 * card.textScale
        lineHeight: 1.5
        color: Qt.alpha(Theme.textPrimary, 0.7)
        wrapMode: card.collapsed ? Text.NoWrap : Text.Wrap
        elide: card.collapsed ? Text.ElideRight : Text.ElideNone
        maximumLineCount: card.collapsed ? 1 : 100000
        textFormat: Text.PlainText
        TapHandler { onTapped: card.fold() }
    }
}
