pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Nolu
import Nolu.Chat
import Nolu.Markdown

// One row of the message list: nothing for a hidden text, a centred pill for
// a system notice, else avatar, sender line, bubble and (own messages) the
// status line with the retry link. What it shows comes from the rows' roles
// (ChatRowField), one required property each.
Item {
    id: row
    required property string kind
    required property string msgId
    required property bool own
    required property bool continuation
    required property bool showHeader
    required property string senderId
    required property int senderType
    required property string senderName
    required property string avatarUrl
    required property string avatarSeed
    required property string timeLabel
    required property string text
    required property string a11yText
    required property var attachments
    required property var attachmentLines
    required property bool streaming
    required property bool canBeSelected
    required property string statusKind
    required property string statusText
    required property bool retry
    required property bool visibleToRestricted
    required property string visibleToText
    required property bool auditBadge
    required property string quotedMessageId
    required property string quotedText
    required property int radiusTopLeft
    required property int radiusTopRight
    required property string cardKind
    required property string deliveryMark
    required property string deliveryMarkText

    property ChatCtrl ctrl
    property real textScale: 1.0
    property real listWidth: 400
    property bool current: false
    // Set aside by the list for reuse: hidden whatever its context says (the
    // list hides it, but the row's own binding would show it again).
    property bool pooled: false
    // The list shows the row again, its roles already the next message's:
    // the body lays that message out once its width is known, and the
    // columns place their parts now rather than at the next polish, so
    // the list places the rows after this one by its real height.
    function reuse() {
        bubble.holdLayout()
        pooled = false
        bubble.settleLayout()
        headerLine.forceLayout()
        const line = statusLine.item as Row
        if (line)
            line.forceLayout()
        bubbleColumn.forceLayout()
    }
    signal expandRequested(string fullText)
    // Right click, long press: the message menu at this point of the row.
    signal menuRequested(string msgId, Item at, real x, real y)
    // The same on a drawing of the text (or the keyboard on its button): the
    // drawing's menu, at (x, y) of `at`.
    signal diagramMenuRequested(ChatMarkdownView view, int diagram, Item at, real x, real y)
    signal rowClicked()
    // A long press on the sender's avatar: mention them in the composer.
    signal mentionRequested(bool own, string senderId, string senderName, int senderType)

    readonly property bool selecting: ctrl !== null && ctrl.selectionMode
    // The row's own role follows the message (a stream that ends, a send
    // that settles), so a row made while its reply streamed in gets its
    // circle once the reply is whole.
    readonly property bool selectable: selecting && kind === "bubble" && canBeSelected
    readonly property bool selected: selecting && ctrl.selectedCount >= 0 && ctrl.selection.isSelected(msgId)

    // A card message shows its card in place of the bubble.
    readonly property bool hasCard: kind === "bubble" && cardKind !== ""
    // What the keyboard's menu opens over: the bubble, or the card in its place.
    readonly property Item menuBody: kind !== "bubble" ? null : hasCard ? cardView.item : bubble
    readonly property bool showAvatar: kind === "bubble" && !continuation && (senderType === 1 || senderType === 2)
    readonly property real avatarColumn: kind === "bubble" && (senderType === 1 || senderType === 2) ? 48 : 0
    // The row's side margin: the avatar sits 4 px inside the 48 px column.
    readonly property real avatarInset: Theme.spacingSmall + 4
    // The widest a row's prose runs (the list's measure of its text).
    property real readingWidth: 720
    // Multi-select puts every row's check circle on the left: others' rows
    // make room for it.
    readonly property real selectInset: selecting && !own ? 28 : 0

    width: listWidth
    implicitHeight: kind === "hidden" ? 0 : kind === "system" ? (notice.item ? notice.item.height : 0) + 8 : bubbleColumn.height + 8
    height: implicitHeight
    visible: kind !== "hidden" && !pooled

    Accessible.role: Accessible.ListItem
    Accessible.name: kind === "bubble" ? (senderName ? senderName + ": " : "") + a11yText + (timeLabel ? ", " + timeLabel : "")
                                         + (statusText ? ", " + statusText : deliveryMarkText ? ", " + deliveryMarkText : "")
                   : kind === "system" ? a11yText : ""
    Accessible.description: kind === "bubble" ? (selecting && selectable ? (selected ? I18n.t("a11y_chat_message_selected") : I18n.t("a11y_chat_message_not_selected")) : (cardKind ? I18n.t("a11y_chat_message_card") + ", " : "") + senderName) : ""

    // The message the chat was opened at (a search result), marked for a
    // moment.
    Rectangle {
        objectName: "chatFocusedMessageMark"
        anchors.fill: parent
        readonly property bool marked: row.ctrl !== null && row.ctrl.focusedMsgId !== "" && row.ctrl.focusedMsgId === row.msgId
        visible: opacity > 0
        opacity: marked ? 1 : 0
        color: Qt.alpha(Theme.accent, 0.12)
        Behavior on opacity { NumberAnimation { duration: 400 } }
    }

    // Parts a row shows only sometimes are made only then, each from a file
    // of its own that binds to the row: the tint of a selected row and the
    // ring of the keyboard's current one.
    // The message menu acts on this row's message: the row is marked.
    property bool marked: false
    ChatRowPart {
        when: row.kind === "bubble" && (row.selected || row.current || row.marked)
        keep: true
        source: "ChatRowFocusRing.qml"
    }

    // Outside multi-select: the menu. In it: a tap or long press toggles.
    MouseArea {
        id: rowArea
        anchors.fill: parent
        enabled: row.kind === "bubble"
        acceptedButtons: row.selecting ? Qt.LeftButton : Qt.RightButton
        pressAndHoldInterval: 500
        z: row.selecting ? 10 : -1
        onClicked: mouse => {
            if (row.selecting) {
                if (row.selectable) row.ctrl.selection.toggleSelection(row.msgId)
            } else if (mouse.button === Qt.RightButton) {
                row.menuRequested(row.msgId, row, mouse.x, mouse.y)
            }
            row.rowClicked()
        }
        onPressAndHold: mouse => {
            if (row.selecting) {
                if (row.selectable) row.ctrl.selection.toggleSelection(row.msgId)
            } else {
                row.menuRequested(row.msgId, row, mouse.x, mouse.y)
            }
        }
    }
    // A right click anywhere on the row, text and cards included, opens the
    // message menu; above the body, which would take the press itself. A
    // selection in the text keeps its own copy menu.
    MouseArea {
        objectName: "chatRowMenuArea"
        anchors.fill: parent
        z: 20
        enabled: row.kind === "bubble" && !row.selecting && row.ctrl !== null
        acceptedButtons: Qt.RightButton
        onPressed: mouse => {
            const body = row.hasCard ? cardView.item : bubble
            const inBody = body !== null && body.contains(mapToItem(body, mouse.x, mouse.y))
            // The avatar's own right click mentions the sender.
            const avatar = senderAvatar.item
            const onAvatar = avatar !== null && avatar.contains(mapToItem(avatar, mouse.x, mouse.y))
            if (onAvatar || (inBody && !row.hasCard && bubble.hasSelection)) {
                mouse.accepted = false
                return
            }
            const diagram = inBody && !row.hasCard ? bubble.diagramIndexAt(row, mouse.x, mouse.y) : -1
            if (diagram >= 0) {
                row.rowClicked()
                row.diagramMenuRequested(bubble.diagramView, diagram, row, mouse.x, mouse.y)
                return
            }
            row.rowClicked()
            row.menuRequested(row.msgId, row, mouse.x, mouse.y)
        }
    }
    // A long touch press on the bubble itself.
    TapHandler {
        enabled: row.kind === "bubble" && !row.selecting
        acceptedDevices: PointerDevice.TouchScreen
        onLongPressed: {
            const diagram = row.hasCard ? -1 : bubble.diagramIndexAt(row, point.position.x, point.position.y)
            if (diagram >= 0)
                row.diagramMenuRequested(bubble.diagramView, diagram, row, point.position.x, point.position.y)
            else
                row.menuRequested(row.msgId, row, point.position.x, point.position.y)
        }
    }

    // The check circle of multi-select.
    ChatRowPart {
        when: row.selecting && row.selectable
        source: "ChatSelectionCheck.qml"
    }

    // System notice: made the first time the row shows one, then kept (a
    // reused row may show one again).
    ChatRowPart {
        id: notice
        when: row.kind === "system"
        keep: true
        source: "ChatSystemNotice.qml"
    }

    // Avatar: 32 px, 4 px in from the row's side (plus the list's margin),
    // at the top of its 44 x 44 touch area, which overhangs it by 6 px.
    // Made only where it shows: a grouped row keeps the column without it.
    ChatRowPart {
        id: senderAvatar
        when: row.showAvatar
        source: "ChatRowAvatar.qml"
    }

    Column {
        id: bubbleColumn
        objectName: "chatRowBubbleColumn"
        visible: row.kind === "bubble"
        y: 4
        x: row.own ? row.width - width - row.avatarColumn - Theme.spacingSmall
                   : row.avatarColumn + Theme.spacingSmall + row.selectInset
        width: Math.max(headerLine.implicitWidth, row.hasCard ? (cardView.item ? cardView.item.width : 0) : bubble.width,
                        statusLine.item ? statusLine.item.implicitWidth : 0)
        spacing: 2

        // Placed by x, not by an anchor that comes and goes: a reused row
        // item keeps the x a dropped anchor left behind.
        Row {
            id: headerLine
            objectName: "chatRowHeaderLine"
            visible: row.showHeader
            layoutDirection: row.own ? Qt.RightToLeft : Qt.LeftToRight
            x: row.own ? parent.width - width : 0
            spacing: 6
            // The name line acts like the avatar: a tap opens another sender's
            // profile, a long press mentions the sender.
            TapHandler {
                enabled: !row.selecting && row.ctrl !== null && (row.senderType === 1 || row.senderType === 2)
                onTapped: if (!row.own) row.ctrl.actions.openSenderProfile(row.avatarUrl, row.senderId, row.senderName, row.senderType)
                onLongPressed: row.mentionRequested(row.own, row.senderId, row.senderName, row.senderType)
            }
            // Laid out only when shown: a grouped row hides its name line.
            Text {
                id: senderLabel
                text: row.showHeader ? row.senderName : ""
                font.pixelSize: 12 * row.textScale
                font.weight: Font.Medium
                color: row.own ? Theme.accent : CoreViews.paletteColorFor(row.avatarSeed)
                textFormat: Text.PlainText
            }
            Text {
                text: row.showHeader ? row.timeLabel : ""
                font.pixelSize: 10 * row.textScale
                color: row.ctrl ? row.ctrl.backgroundMutedInk : Theme.textMuted
                anchors.baseline: senderLabel.baseline
                textFormat: Text.PlainText
            }
        }

        ChatMarkdownMessage {
            id: bubble
            objectName: "chatRowBubble"
            visible: !row.hasCard
            x: row.own ? parent.width - width : 0
            ctrl: row.ctrl
            messageId: row.msgId
            text: row.hasCard ? "" : row.text
            streaming: row.streaming
            own: row.own
            agentSender: row.senderType === 2
            attachments: row.attachments
            attachmentLines: row.attachmentLines
            pooled: row.pooled
            quotedMessageId: row.quotedMessageId
            quotedText: row.quotedText
            radiusTopLeft: row.radiusTopLeft
            radiusTopRight: row.radiusTopRight
            // 80 % of the list, and on a wide window no wider than a line
            // that still reads (about 75 characters at any text size); code
            // and diagrams take all the room they are given.
            maxWidth: Math.max(120, Math.min(row.listWidth * 0.8 - row.avatarColumn,
                                             bubble.bodyState.wideContent ? Infinity : row.readingWidth))
            width: implicitWidth
            height: implicitHeight
            textScale: row.textScale
            keyboardReachable: row.current
            onExpandRequested: full => row.expandRequested(full)
            onStreamGrew: if (row.ctrl) row.ctrl.onStreamTextGrew()
            onDiagramMenuRequested: (view, index, x, y) => row.diagramMenuRequested(view, index, view, x, y)

            // Restricted visibility (a lock badge whose tooltip names who
            // sees it) and the audit mark; most bubbles carry neither.
            ChatRowPart {
                when: row.visibleToRestricted || row.auditBadge
                source: "ChatBubbleBadges.qml"
            }
        }

        ChatRowPart {
            id: cardView
            when: row.hasCard
            source: "ChatRowCard.qml"
        }

        // Under an own message with a status or a delivery mark only (most
        // rows have neither).
        ChatRowPart {
            id: statusLine
            when: row.own && (row.statusKind !== "none" || row.deliveryMark !== "")
            source: "ChatStatusLine.qml"
        }
    }
}
