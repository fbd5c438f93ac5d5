pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Nolu
import Nolu.AgentChat

// An agent's questions: a form (each question with its options and a text
// input, quick replies for one single-choice question, a submit button) or
// a task on a web page (open it, then Done or Cancel); then the answer as
// sent, the time left and the agent's verdict.
CardFrame {
    id: card
    objectName: "chat_message_card_agent_question"
    // Untyped: its actions are those of the question card.
    readonly property var question: cardState
    readonly property int questionCount: view.questions ? view.questions.length : 0
    readonly property var expiry: view.expiry || ({})
    readonly property var result: view.result || ({})
    Accessible.role: Accessible.Grouping
    Accessible.name: view.title || ""

    // The card's root for the chat's viewport, under the key of the card
    // it shows now (a reused row shows another).
    property var placedState: null
    onQuestionChanged: {
        if (placedState)
            placedState.removeItem(placedState.rootKey)
        placedState = question
        if (question)
            question.placeItem(question.rootKey, card)
    }
    Component.onDestruction: if (placedState) placedState.removeItem(placedState.rootKey)

    CardHeader {
        asset: "assets/icons/help.svg"
        tone: card.cardColor
        title: card.view.title || ""
        subtitle: card.view.requestLine || ""
        scale: card.textScale
    }

    // The web-page task.
    CardLabel {
        visible: card.view.urlMode === true && text !== ""
        text: card.view.message || ""
        scale: card.textScale
    }
    CardTitledBlock {
        visible: card.view.urlMode === true
        body: card.view.url || ""
        monospace: true
        scale: card.textScale
    }
    Flow {
        visible: card.view.urlMode === true
        width: parent.width
        spacing: 8
        CardButton {
            objectName: "chat_message_card_agent_question_open_url"
            text: card.view.openLabel || ""
            iconAsset: "assets/icons/open_external.svg"
            filled: false
            tone: card.cardColor
            scale: card.textScale
            activeFocusOnTab: card.keyboardReachable
            onClicked: if (card.question) card.question.openUrl()
        }
        CardButton {
            objectName: "chat_message_card_agent_question_complete"
            visible: card.view.showUrlActions === true
            text: card.view.doneLabel || ""
            filled: true
            busy: card.view.busy === true
            enabled: card.view.busy !== true
            tone: card.cardColor
            scale: card.textScale
            activeFocusOnTab: card.keyboardReachable && visible
            onClicked: if (card.question) card.question.acceptViaUrl()
        }
        CardButton {
            objectName: "chat_message_card_agent_question_cancel"
            visible: card.view.showUrlActions === true
            text: card.view.cancelLabel || ""
            filled: false
            enabled: card.view.busy !== true
            tone: card.cardColor
            scale: card.textScale
            activeFocusOnTab: card.keyboardReachable && visible
            onClicked: if (card.question) card.question.cancelViaUrl()
        }
    }

    // The form: one block per question, by count so that a new view map
    // keeps the inputs (and the focus in one).
    Repeater {
        model: card.questionCount
        Column {
            id: block
            required property int index
            readonly property var q: card.view.questions[index] || ({})
            readonly property int optionCount: q.options ? q.options.length : 0
            width: card.width - 2 * card.padding
            spacing: 6
            CardLabel {
                text: block.q.title || ""
                scale: card.textScale
                font.weight: Font.Bold
            }
            CardLabel {
                text: block.q.prompt || ""
                scale: card.textScale
                size: 12.5
                color: Theme.textBody
            }
            Flow {
                width: parent.width
                spacing: 6
                visible: block.optionCount > 0
                Repeater {
                    model: block.optionCount
                    CardChoiceChip {
                        id: chip
                        required property int index
                        readonly property var option: block.q.options[index] || ({})
                        objectName: option.key || ""
                        text: option.text || ""
                        mode: block.q.chipsMode || "plain"
                        selected: option.selected === true
                        answered: option.answered === true
                        tone: card.cardColor
                        scale: card.textScale
                        activeFocusOnTab: pickable && card.keyboardReachable
                        onClicked: {
                            if (!card.question)
                                return
                            if (mode === "multi")
                                card.question.toggleOption(block.q.index, text, !selected)
                            else if (mode === "single")
                                card.question.selectOption(block.q.index, text, !selected)
                        }
                    }
                }
            }
            CardLabel {
                text: block.q.multiHint || ""
                scale: card.textScale
                size: 11.5
                color: Theme.textSecondary
            }
            Rectangle {
                id: inputBox
                visible: block.q.showInput === true
                width: parent.width
                height: input.implicitHeight
                radius: Theme.radiusSmall
                color: Theme.surface
                border.width: input.activeFocus ? 2 : 1
                border.color: input.activeFocus ? card.cardColor : Theme.border
                // Names this input for the chat's viewport, and for the card's
                // kept text: another card or question (a reused row) reads again.
                readonly property string layoutKey: card.question ? card.question.inputKey(block.q.index || 0) : ""
                property string placedKey
                onLayoutKeyChanged: {
                    if (placedKey !== "" && card.question)
                        card.question.removeItem(placedKey)
                    placedKey = layoutKey
                    if (layoutKey !== "") {
                        card.question.placeItem(layoutKey, inputBox)
                        input.text = card.question.answerText(block.q.index || 0)
                    }
                }
                Component.onDestruction: if (card.question && placedKey !== "") card.question.removeItem(placedKey)
                TextArea {
                    id: input
                    objectName: block.q.inputName || ""
                    width: parent.width
                    enabled: block.q.inputEnabled === true
                    wrapMode: TextEdit.Wrap
                    placeholderText: block.q.inputHint || ""
                    font.pixelSize: 13 * card.textScale
                    textFormat: TextEdit.PlainText
                    background: null
                    leftPadding: 8
                    rightPadding: 8
                    activeFocusOnTab: card.keyboardReachable
                    Accessible.name: (block.q.title || "") + ". " + (block.q.inputHint || "")
                    // Two lines at least, eight at most (the card grows).
                    readonly property real lineStep: font.pixelSize * 1.4
                    implicitHeight: Math.min(Math.max(contentHeight, 2 * lineStep), 8 * lineStep) + topPadding + bottomPadding
                    onTextChanged: if (card.question && card.question.answerText(block.q.index || 0) !== text)
                                       card.question.setAnswerText(block.q.index || 0, text)
                    onActiveFocusChanged: if (card.question) card.question.reportFocus(block.q.index || 0, activeFocus)
                    // Tab moves on (the input takes line breaks, not tabs).
                    Keys.onTabPressed: event => {
                        const next = input.nextItemInFocusChain(true)
                        if (next)
                            next.forceActiveFocus(Qt.TabFocusReason)
                        event.accepted = true
                    }
                    Keys.onBacktabPressed: event => {
                        const previous = input.nextItemInFocusChain(false)
                        if (previous)
                            previous.forceActiveFocus(Qt.BacktabFocusReason)
                        event.accepted = true
                    }
                    Keys.onEscapePressed: event => {
                        input.focus = false
                        event.accepted = true
                    }
                    Connections {
                        target: card.question
                        function onInputTextSet(index, text) {
                            if (index === (block.q.index || 0) && input.text !== text) {
                                input.text = text
                                input.cursorPosition = text.length
                            }
                        }
                    }
                }
            }
        }
    }

    CardLabel {
        objectName: "chat_message_card_agent_question_answered"
        text: card.view.answered || ""
        scale: card.textScale
        font.weight: Font.DemiBold
    }
    CardLabel {
        visible: quickReplies.count > 0
        text: card.view.quickCaption || ""
        scale: card.textScale
        size: 11.5
        color: Theme.textSecondary
    }
    Flow {
        width: parent.width
        spacing: 8
        visible: quickReplies.count > 0
        Repeater {
            id: quickReplies
            model: card.view.quickReplies ? card.view.quickReplies.length : 0
            CardButton {
                required property int index
                readonly property var reply: card.view.quickReplies[index] || ({})
                objectName: reply.key || ""
                text: reply.text || ""
                filled: true
                compact: true
                enabled: card.view.locked !== true
                tone: card.cardColor
                scale: card.textScale
                activeFocusOnTab: card.keyboardReachable && enabled
                onClicked: if (card.question) card.question.submitQuickReply(text)
            }
        }
    }
    CardButton {
        objectName: "chat_message_card_agent_question_submit"
        visible: card.view.showSubmit === true
        text: card.view.submitLabel || ""
        iconAsset: "assets/icons/send.svg"
        busy: card.view.busy === true
        enabled: card.view.locked !== true
        filled: true
        tone: card.cardColor
        scale: card.textScale
        activeFocusOnTab: card.keyboardReachable && visible && enabled
        onClicked: if (card.question) card.question.submitForm()
    }
    Row {
        visible: (card.expiry.text || "") !== ""
        spacing: 4
        readonly property color ink: card.expiry.urgent ? Theme.error : Theme.textMuted
        TintedSvgIcon {
            width: 14 * card.textScale
            height: width
            asset: card.expiry.expired ? "assets/icons/timer_off.svg" : "assets/icons/timer.svg"
            color: parent.ink
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            objectName: card.expiry.expired ? "chat_message_card_agent_question_expired"
                                            : "chat_message_card_agent_question_countdown"
            text: card.expiry.text || ""
            font.pixelSize: 11.5 * card.textScale
            color: parent.ink
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    InteractiveCardFrame {
        objectName: "chat_message_card_agent_question_result"
        visible: (card.view.pending || "") !== "" || (card.result.title || "") !== ""
        title: (card.view.pending || "") !== "" ? card.view.pending : (card.result.title || "")
        detail: (card.view.pending || "") !== "" ? "" : (card.result.detail || "")
        tone: card.toneColor((card.view.pending || "") !== "" ? "accent" : (card.result.tone || "accent"))
        scale: card.textScale
    }
    CardLabel {
        text: card.view.footer || ""
        scale: card.textScale
        size: 11.5
        color: Theme.textSecondary
    }
    CardLabel {
        objectName: "chat_message_card_agent_question_submit_error"
        text: card.view.error || ""
        scale: card.textScale
        size: 12
        font.weight: Font.DemiBold
        color: Theme.error
        Accessible.role: Accessible.AlertMessage
        Accessible.name: text
    }
}
