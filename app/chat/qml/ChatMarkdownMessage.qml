pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Nolu
import Nolu.Markdown
import Nolu.Chat

// The body of one message inside its bubble: quote preview, the waiting dots
// of a stream without text yet, the text (markdown once settled, plain while
// it streams), the expand button of a cut text and the attachments.
Item {
    id: body
    property ChatCtrl ctrl
    property string messageId
    property string text
    property bool streaming: false
    property bool own: false
    property bool agentSender: false
    // The attachments' tiles and the text's lines that stand for them, both
    // from the row.
    property var attachments: []
    property var attachmentLines: []
    // Set aside by the list for reuse: the body state waits for the row's
    // next message instead of rendering each of its fields as it arrives.
    property bool pooled: false
    property string quotedMessageId
    property string quotedText
    property real maxWidth: 400
    property real textScale: 1.0
    property int radiusTopLeft: 12
    property int radiusTopRight: 12
    // Tab reaches the links of the keyboard's current message only: the
    // list's items stand in the order they were made, not as they are shown,
    // and most of them are out of view.
    property bool keyboardReachable: false
    signal expandRequested(string fullText)
    signal streamGrew
    // The menu of a drawing of the text, at (x, y) of `view`.
    signal diagramMenuRequested(ChatMarkdownView view, int index, real x, real y)

    readonly property alias bodyState: messageState
    // A list row given another message holds the body's layout while its
    // bindings settle, then settles it: the text is laid out once, at the
    // bubble's new width, and the column places its parts at once, so the
    // row has its real height when the list places the rows after it.
    function holdLayout() {
        markdown.holdLayout()
    }
    function settleLayout() {
        markdown.releaseLayout()
        column.forceLayout()
    }
    // A selection the user made keeps its own copy menu on a right click.
    readonly property bool hasSelection: markdown.selectedText !== ""
                                        || (plainContent.item !== null && (plainContent.item as ChatMarkdownView).selectedText !== "")
    // Whether a point of `item` is over a drawing of the text, which keeps
    // its long presses and right clicks.
    function diagramAreaAt(item, x, y) {
        const p = markdown.mapFromItem(item, x, y)
        return markdown.visible && markdown.diagramAreaAt(Qt.point(p.x, p.y))
    }
    // The drawing at a point of `item` (its index in the text), or -1.
    function diagramIndexAt(item, x, y) {
        const p = markdown.mapFromItem(item, x, y)
        return markdown.visible ? markdown.diagramIndexAt(Qt.point(p.x, p.y)) : -1
    }
    readonly property ChatMarkdownView diagramView: markdown
    readonly property bool hasAttachments: attachments.length > 0
    readonly property bool contentShown: messageState.plainText !== "" || !hasAttachments || messageState.waiting
    // A settled text shown as it is, not as markdown.
    readonly property bool plainShown: contentShown && !messageState.waiting && !messageState.useMarkdown
                                       && messageState.streamSettled && messageState.plainText !== ""
    readonly property real pad: 12
    // Body type in whole pixels, as the body draws it (14 × the scale,
    // rounded): measured in any other size, a line drawn wider than its
    // measure wraps.
    readonly property int bodyPixelSize: Math.round(14 * textScale)

    // The widest line of what the body shows; the bubble hugs short texts.
    // A long text takes the full width without being measured: laying out
    // 100,000 characters only for their widest line stalled the chat.
    readonly property bool measured: messageState.plainText.length <= 2000
    // A source one of whose lines already fills the bubble needs no measure
    // of its widest line either: the bubble takes the full width anyway. A
    // width the chat remembers answers that too, so those lines are not laid
    // out for it.
    readonly property bool fillsWidth: measured && !messageState.wideContent && !body.measureKnown
                                       && ChatBubbleMeasure.lineReaches(messageState.plainText, body.bodyPixelSize,
                                                                       body.maxWidth - 2 * body.pad)
    // A text measured before at this size (a reused row, a row made again)
    // takes the width the chat remembers instead of being laid out again.
    readonly property bool measureKnown: !messageState.wideContent && messageState.measuredWidth >= 0
    readonly property real partsWidth: Math.max(
        body.quotedMessageId !== "" ? 160 : 0,
        messageState.wideContent ? body.maxWidth : 0,
        body.hasAttachments && attachmentGrid.item ? attachmentGrid.item.implicitWidth : 0,
        messageState.overLimit && expandButton.item ? expandButton.item.implicitWidth : 0,
        messageState.waiting ? 30 : 0, 24)
    readonly property real sourceWidth: Math.max(
        messageState.useMarkdown ? markdown.implicitWidth : 0,
        measured && !fillsWidth ? (body.measureKnown ? messageState.measuredWidth : measure.reach) : body.maxWidth,
        partsWidth)
    // Laid out at the width its source gives, the text narrows to its
    // widest laid-out line: markup the source counts (`**`, backticks,
    // `$…$`, link targets) takes no room. Its lines keep their breaks there,
    // so it is not laid out again.
    readonly property bool hugsLayout: messageState.useMarkdown && markdown.fitWidth > 0
                                       && Math.abs(markdown.layoutWidth
                                                   - (Math.min(maxWidth, sourceWidth + 2 * pad) - 2 * pad)) < 0.5
    readonly property real naturalWidth: hugsLayout ? Math.max(markdown.fitWidth, partsWidth) : sourceWidth
    implicitWidth: Math.min(maxWidth, naturalWidth + 2 * pad)
    implicitHeight: column.implicitHeight + 2 * pad

    // The frame: a thin border and the bubble's corners (the sender's top
    // corner square), drawn by one item.
    ChatBubbleFrameItem {
        anchors.fill: parent
        color: body.own ? Theme.accentSurface : Theme.surface
        borderColor: Theme.border
        radiusTopLeft: body.radiusTopLeft
        radiusTopRight: body.radiusTopRight
    }

    Column {
        id: column
        x: body.pad
        y: body.pad
        width: body.width - 2 * body.pad
        spacing: 6

        // Parts a bubble shows only sometimes are made only then, each from
        // a file of its own that binds to the body. Most bubbles quote
        // nothing.
        ChatRowPart {
            when: body.quotedMessageId.trim() !== ""
            source: "ChatQuotePreview.qml"
        }

        ChatRowPart {
            when: messageState.waiting
            source: "ChatWaitingDots.qml"
        }

        ChatMarkdownView {
            id: markdown
            objectName: "chatMarkdownView"
            services: body.ctrl ? body.ctrl.markdownViews : null
            // Whether it shows by the body's own state: a row the list set
            // aside is hidden, and its body keeps its size and layout for
            // when the row is shown again.
            readonly property bool shown: body.contentShown && !messageState.waiting && messageState.useMarkdown
            visible: shown
            width: parent.width
            height: shown ? implicitHeight : 0
            result: messageState.result
            textScale: body.textScale
            messageId: body.messageId
            selectable: messageState.selectionEnabled
            // A stop of the current message only with a link or a button
            // to stop on: Tab otherwise goes on past it, not into its text.
            activeFocusOnTab: body.keyboardReachable && hasFocusStops
            agentSender: body.agentSender
            textColor: Theme.textPrimary
            // Web, mail and phone links open through the chat's checked
            // opener, which the view calls only while nobody takes its
            // linkActivated: leave that signal alone here.
            // Profile and conversation cards open what they show.
            onCardActivated: card => { if (body.ctrl) body.ctrl.actions.openCard(body.messageId) }
            onSelectionCleared: messageState.endSelectionMode()
            onDiagramMenuRequested: (index, at) => body.diagramMenuRequested(markdown, index, at.x, at.y)
        }

        ChatRowPart {
            when: body.contentShown && !messageState.waiting && !messageState.useMarkdown && !messageState.streamSettled
            source: "ChatStreamingText.qml"
        }

        ChatRowPart {
            id: plainContent
            when: body.plainShown
            keep: true
            source: "ChatBodyPlainText.qml"
        }

        // Made only for a cut text: a control per bubble costs every time a
        // page of rows scrolls in.
        ChatRowPart {
            id: expandButton
            when: messageState.overLimit
            source: "ChatLongMessageButton.qml"
        }

        // Kept once made: a reused row turning to a message without
        // attachments hides its grid (the tiles let their pictures go)
        // rather than making it and its tiles anew at the next one with.
        ChatRowPart {
            id: attachmentGrid
            when: body.hasAttachments
            keep: true
            source: "ChatBodyAttachments.qml"
        }
    }

    // The measure and the state are declared after the column, as the
    // last items complete first: the state renders the text, the measure
    // gives the body its width, and only then do the column's texts lay out
    // (once, at that width) and the column place them. In the other order
    // the body was laid out at 24 px first and told the list a row of the
    // wrong height until the next polish (the list then makes delegates for
    // every row that seems to fit).
    Text {
        id: measure
        visible: false
        // The source's widest line bounds the rendered body too. A body with
        // wide content, or a line that fills it, takes the full width anyway:
        // not measured.
        text: body.measured && !messageState.wideContent && !body.fillsWidth && !body.measureKnown
              ? messageState.plainText : ""
        font.pixelSize: body.bodyPixelSize
        textFormat: Text.PlainText
        // Headings, bold, code and formulas show larger or wider than the
        // measure's type, and quotes and list items are set in: their lines
        // give the least width the body needs for them.
        readonly property real styledWidth: text !== "" && messageState.useMarkdown
                                            ? ChatBubbleMeasure.styledReach(text, body.textScale) : 0
        readonly property real reach: Math.max(implicitWidth, styledWidth)
        // What it finds is remembered by the chat; an item not completed
        // has not laid its text out yet. A text still streaming shows plain,
        // without its larger lines: remembered once it settles (the same
        // text then shows as markdown).
        property bool complete: false
        function remember() {
            if (complete && (!body.streaming || messageState.streamSettled))
                messageState.rememberMeasuredWidth(text, font.pixelSize, reach)
        }
        onTextChanged: remember()
        onFontChanged: remember()
        onReachChanged: remember()
        Component.onCompleted: {
            complete = true
            remember()
        }
    }

    ChatMarkdownMessageState {
        id: messageState
        chat: body.ctrl
        messageId: body.messageId
        text: body.text
        streaming: body.streaming
        attachmentLines: body.attachmentLines
        pooled: body.pooled
        measureFontSize: measure.font.pixelSize
        onStreamTextChanged: body.streamGrew()
    }

    TapHandler {
        onPressedChanged: if (pressed) messageState.pointerPressed(Date.now())
    }
}
