import QtQuick
import QtQuick.Controls
import Nolu
import Nolu.AgentChat

// An agent asks which folder of its host the chat works in: a path input
// with a browse button (when the chat can name the agent) and a submit
// button; then the bound path with the answer on its way or the agent's
// verdict.
CardFrame {
    id: card
    objectName: "chat_message_card_agent_open_session"
    // Untyped: its actions are those of the open-session card.
    readonly property var session: cardState
    readonly property var result: view.result || ({})
    Accessible.role: Accessible.Grouping
    Accessible.name: view.label || ""

    // The card's root for the chat's viewport, under the key of the card
    // it shows now (a reused row shows another).
    property var placedState: null
    onSessionChanged: {
        if (placedState)
            placedState.removeItem(placedState.rootKey)
        placedState = session
        if (!session)
            return
        session.placeItem(session.rootKey, card)
        pathInput.text = session.pathText
    }
    Component.onDestruction: if (placedState) placedState.removeItem(placedState.rootKey)

    CardHeader {
        asset: "assets/icons/folder.svg"
        tone: card.cardColor
        title: card.view.label || ""
        scale: card.textScale
    }
    CardLabel {
        text: card.view.summary || ""
        scale: card.textScale
    }
    CardLabel {
        text: card.view.detail || ""
        scale: card.textScale
        size: 12.5
        color: Theme.textBody
    }
    Rectangle {
        id: inputBox
        visible: card.view.showInput === true
        width: parent.width
        height: Math.max(pathInput.implicitHeight, browse.height + 8)
        radius: Theme.radiusSmall
        color: Theme.surface
        border.width: pathInput.activeFocus ? 2 : 1
        border.color: pathInput.activeFocus ? card.cardColor : Theme.border
        readonly property string layoutKey: card.session ? card.session.inputKey : ""
        property string placedKey
        onLayoutKeyChanged: {
            if (placedKey !== "" && card.session)
                card.session.removeItem(placedKey)
            placedKey = layoutKey
            if (layoutKey !== "")
                card.session.placeItem(layoutKey, inputBox)
        }
        Component.onDestruction: if (card.session && placedKey !== "") card.session.removeItem(placedKey)
        TextArea {
            id: pathInput
            objectName: "chat_message_card_agent_open_session_input"
            width: parent.width - (browse.visible ? browse.width + 8 : 0)
            enabled: card.view.interactive === true
            wrapMode: TextEdit.WrapAnywhere
            placeholderText: card.view.inputHint || ""
            font.pixelSize: 13 * card.textScale
            textFormat: TextEdit.PlainText
            background: null
            leftPadding: 8
            rightPadding: 8
            activeFocusOnTab: card.keyboardReachable
            Accessible.name: card.view.inputHint || ""
            readonly property real lineStep: font.pixelSize * 1.4
            implicitHeight: Math.min(Math.max(contentHeight, lineStep), 2 * lineStep) + topPadding + bottomPadding
            onTextChanged: if (card.session && card.session.pathText !== text) card.session.editPath(text)
            onActiveFocusChanged: if (card.session) card.session.reportFocus(activeFocus)
            // Tab moves on (the input takes line breaks, not tabs).
            Keys.onTabPressed: event => {
                const next = pathInput.nextItemInFocusChain(true)
                if (next)
                    next.forceActiveFocus(Qt.TabFocusReason)
                event.accepted = true
            }
            Keys.onBacktabPressed: event => {
                const previous = pathInput.nextItemInFocusChain(false)
                if (previous)
                    previous.forceActiveFocus(Qt.BacktabFocusReason)
                event.accepted = true
            }
            Keys.onEscapePressed: event => {
                pathInput.focus = false
                event.accepted = true
            }
            Connections {
                target: card.session
                function onPathTextChanged() {
                    if (pathInput.text !== card.session.pathText) {
                        pathInput.text = card.session.pathText
                        pathInput.cursorPosition = pathInput.text.length
                    }
                }
            }
        }
        CardButton {
            id: browse
            objectName: "chat_message_card_agent_open_session_browse"
            visible: card.view.canBrowse === true
            anchors.right: parent.right
            anchors.rightMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            text: card.view.browseLabel || ""
            iconAsset: "assets/icons/folder.svg"
            busy: card.view.browsing === true
            filled: false
            compact: true
            enabled: card.view.interactive === true && card.view.browsing !== true
            tone: card.cardColor
            scale: card.textScale
            activeFocusOnTab: card.keyboardReachable && visible && enabled
            onClicked: if (card.session) card.session.browse()
        }
    }
    CardButton {
        objectName: "chat_message_card_agent_open_session_submit"
        visible: card.view.showInput === true
        width: parent.width
        text: card.view.submitLabel || ""
        busy: card.view.submitting === true
        enabled: card.view.interactive === true
        filled: true
        tone: card.cardColor
        scale: card.textScale
        activeFocusOnTab: card.keyboardReachable && visible && enabled
        onClicked: if (card.session) card.session.submit()
    }
    CardLabel {
        objectName: "chat_message_card_agent_open_session_submit_error"
        text: card.view.error || ""
        scale: card.textScale
        size: 12
        color: Theme.error
        Accessible.role: Accessible.AlertMessage
        Accessible.name: text
    }
    CardLabel {
        objectName: "chat_message_card_agent_open_session_submitted"
        text: card.view.submitted || ""
        scale: card.textScale
        font.weight: Font.DemiBold
    }
    InteractiveCardFrame {
        objectName: "chat_message_card_agent_open_session_result"
        visible: (card.view.pending || "") !== "" || (card.result.title || "") !== ""
        title: (card.view.pending || "") !== "" ? card.view.pending : (card.result.title || "")
        detail: (card.view.pending || "") !== "" ? "" : (card.result.detail || "")
        tone: card.toneColor((card.view.pending || "") !== "" ? "accent" : (card.result.tone || "accent"))
        scale: card.textScale
    }
}
