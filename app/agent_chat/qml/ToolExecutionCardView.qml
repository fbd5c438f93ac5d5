import QtQuick
import Nolu
import Nolu.AgentChat

// One tool run of an agent: its summary on one line, unfolded in full with
// the detail below when the run has one.
CardFrame {
    id: card
    objectName: "chat_message_card_tool_execution"
    function fold() {
        folding = true
        cardState.toggle()
    }
    readonly property bool expanded: view.expanded === true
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
        objectName: "chat_message_card_tool_execution_toggle"
        asset: "assets/icons/wrench.svg"
        tone: card.cardColor
        label: card.view.label || ""
        toggleText: card.view.toggle || ""
        expanded: card.expanded
        foldable: card.view.hasDetail === true
        scale: card.textScale
        reachable: card.keyboardReachable
        onClicked: card.fold()
    }
    Text {
        width: parent.width
        text: card.view.summary || ""
        font.pixelSize: 12.5 * card.textScale
        font.weight: Font.DemiBold
        lineHeight: 1.35
        color: Theme.textPrimary
        wrapMode: card.expanded ? Text.Wrap : Text.NoWrap
        elide: card.expanded ? Text.ElideNone : Text.ElideRight
        maximumLineCount: card.expanded ? 1000 : 1
        textFormat: Text.PlainText
        TapHandler {
            enabled: card.view.hasDetail === true
            onTapped: card.fold()
        }
    }
    ToolExecutionDetailsBox {
        visible: card.expanded
        caption: card.view.detailCaption || ""
        body: card.view.detail || ""
        monospace: card.view.detailMonospace === true
        scale: card.textScale
    }
}
