import QtQuick
import Nolu
import Nolu.AgentChat

// Several tool runs in a row folded into one card: the count and, folded,
// the latest run; unfolded, every run numbered.
CardFrame {
    id: card
    objectName: "chat_message_card_tool_execution_group"
    function fold() {
        folding = true
        cardState.toggle()
    }
    readonly property bool expanded: view.expanded === true
    clip: true
    Behavior on implicitHeight {
        enabled: card.folding
        NumberAnimation {
            duration: 200
            easing.type: Easing.OutCubic
            onRunningChanged: if (!running) card.folding = false
        }
    }

    CardFoldHeader {
        objectName: "chat_message_card_tool_execution_group_toggle"
        asset: "assets/icons/wrench.svg"
        tone: card.cardColor
        label: card.view.label || ""
        badge: card.view.count !== undefined ? String(card.view.count) : ""
        toggleText: card.view.toggle || ""
        expanded: card.expanded
        scale: card.textScale
        reachable: card.keyboardReachable
        onClicked: card.fold()
    }
    Text {
        visible: !card.expanded
        width: parent.width
        text: card.view.latest || ""
        font.pixelSize: 12.5 * card.textScale
        font.weight: Font.DemiBold
        color: Theme.textPrimary
        elide: Text.ElideRight
        maximumLineCount: 1
        textFormat: Text.PlainText
        TapHandler { onTapped: card.fold() }
    }
    ToolStepList {
        visible: card.expanded
        steps: card.view.steps || []
        scale: card.textScale
    }
}
