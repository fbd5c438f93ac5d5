pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Nolu
import Nolu.Chat
import Nolu.Markdown

// The scrolling list of the chat: the history header above the first row,
// one row per message of the window, the activity line below the last.
// Page Up/Down, Home and End scroll it from the keyboard.
ListView {
    id: list
    objectName: "chatMessageList"
    property ChatCtrl ctrl
    property real textScale: 1.0
    readonly property ChatMessageRows rows: ChatMessageRows {
        chat: list.ctrl
    }
    readonly property QuickChatListSurface surface: QuickChatListSurface {
        listView: list
        chat: list.ctrl
        scrollBar: list.ScrollBar.vertical
    }
    signal expandRequested(string fullText)
    signal menuRequested(string msgId, Item at, real x, real y)
    // The keyboard's menu: over the message's body at y, from its right edge
    // for an own message (the side of the list it sits on), else its left.
    signal bodyMenuRequested(string msgId, Item body, real y, bool fromRight)
    // A drawing's menu, at (x, y) of `at`.
    signal diagramMenuRequested(ChatMarkdownView view, int diagram, Item at, real x, real y)
    // The keyboard's current message (Up/Down): Ctrl+C copies it, the Menu
    // key and Shift+F10 open its actions.
    readonly property string currentMsgId: currentIndex >= 0 && rows.revision >= 0 ? rows.msgIdAt(currentIndex) : ""
    currentIndex: -1

    // The message window's rows, a role per field of each row's context.
    model: rows
    clip: true
    cacheBuffer: 600
    reuseItems: true
    boundsBehavior: Flickable.StopAtBounds
    activeFocusOnTab: true
    keyNavigationEnabled: false
    Accessible.role: Accessible.List
    Accessible.name: I18n.t("chat_message_list")
    // The handle moves the list as a drag does; let go at the bottom, the
    // list goes to its real end (rows below were only estimated) and follows.
    ScrollBar.vertical: ScrollBar {
        objectName: "chatMessageScrollBar"
        policy: ScrollBar.AsNeeded
        Accessible.name: I18n.t("chat_message_list")
        onPressedChanged: {
            list.surface.reportBarDrag(pressed)
            if (!pressed && list.ctrl && (position + size >= 0.995 || list.surface.barLetGoAtEnd()))
                list.ctrl.scrollToEnd()
        }
        onPositionChanged: if (pressed) list.surface.reportBarDrag(true)
    }

    // The list reached with no current message (by Tab) marks its own
    // edge, so the focus shows where it is; Up or Down then makes a message
    // the current one, which shows its own ring. A child of the list itself,
    // not of its moving content. The focus the page gives it as it opens by
    // a key is not marked: the whole chat would show framed.
    property bool focusTakenQuietly: false
    function takeFocusQuietly() {
        focusTakenQuietly = true
        forceActiveFocus()
    }
    onActiveFocusChanged: if (!activeFocus) focusTakenQuietly = false
    FocusRing {
        objectName: "chatMessageListFocusRing"
        parent: list
        anchors.margins: 1
        z: 2
        radius: 12
        // The list itself (not a card's control in it) holds the keyboard.
        focused: list.activeFocus && list.Window.activeFocusItem === list && list.currentIndex < 0
                 && !list.focusTakenQuietly
    }

    Keys.onPressed: event => {
        if (!list.ctrl)
            return
        if (event.key === Qt.Key_PageUp) {
            list.ctrl.scrollByPages(-1)
        } else if (event.key === Qt.Key_PageDown) {
            list.ctrl.scrollByPages(1)
        } else if (event.key === Qt.Key_Home) {
            list.ctrl.scrollToLoadedTop()
        } else if (event.key === Qt.Key_End) {
            list.ctrl.scrollToEnd()
        } else if (event.key === Qt.Key_Up || event.key === Qt.Key_Down) {
            const last = list.count - 1
            if (last < 0)
                return
            const from = list.currentIndex < 0 ? (event.key === Qt.Key_Up ? last + 1 : -1) : list.currentIndex
            list.surface.reportKeyStep()
            list.currentIndex = Math.max(0, Math.min(last, from + (event.key === Qt.Key_Up ? -1 : 1)))
            list.positionViewAtIndex(list.currentIndex, ListView.Contain)
        } else if (event.matches(StandardKey.Copy)) {
            if (list.currentMsgId === "")
                return
            list.ctrl.actions.copyMessage(list.currentMsgId)
        } else if (event.key === Qt.Key_Menu || (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier))) {
            if (list.currentMsgId === "" || !list.currentItem || !list.currentItem.menuBody)
                return
            list.positionViewAtIndex(list.currentIndex, ListView.Contain)
            const body = list.currentItem.menuBody
            // At the top of the part of the body in view.
            const top = Math.min(Math.max(0, body.mapFromItem(list, 0, 0).y), Math.max(0, body.height - 8))
            list.bodyMenuRequested(list.currentMsgId, body, top + 8, list.currentItem.own)
        } else if (event.key === Qt.Key_Space && list.ctrl.selectionMode && list.currentMsgId !== "") {
            list.ctrl.selection.toggleSelection(list.currentMsgId)
        } else {
            return
        }
        event.accepted = true
    }

    // Header and footer come from files: a bound inline component cannot
    // be made by the view outside its creation context (Qt 6.4).
    header: Qt.createComponent(Qt.resolvedUrl("ChatHistoryHeader.qml"))
    footer: Qt.createComponent(Qt.resolvedUrl("ChatActivityFooter.qml"))
    onHeaderItemChanged: list.surface.releaseViewportWatch(list.headerItem)
    onFooterItemChanged: list.surface.releaseViewportWatch(list.footerItem)

    // The widest a bubble's prose runs: about 75 characters of the text
    // it is set in, and the bubble's padding (code, tables and diagrams take
    // the list's width).
    readonly property real readingWidth: CoreViews.proseMeasure(Math.round(14 * list.textScale)) + 24
    // The message the open message menu acts on: its row is marked.
    property string markedMsgId: ""

    delegate: ChatMessageRow {
        required property int index
        ctrl: list.ctrl
        textScale: list.textScale
        listWidth: list.width
        readingWidth: list.readingWidth
        marked: list.markedMsgId !== "" && list.markedMsgId === msgId
        onHeightChanged: list.surface.reportRowResized()
        current: list.activeFocus && ListView.isCurrentItem
        Component.onCompleted: list.surface.releaseViewportWatch(this)
        ListView.onPooled: {
            pooled = true
            list.rows.rowPooled(index, msgId)
        }
        ListView.onReused: reuse()
        onExpandRequested: full => list.expandRequested(full)
        onMentionRequested: (own, senderId, senderName, senderType) => list.rows.mentionSender(own, senderId, senderName, senderType)
        onMenuRequested: (msgId, at, x, y) => {
            list.currentIndex = index
            list.menuRequested(msgId, at, x, y)
        }
        onDiagramMenuRequested: (view, diagram, at, x, y) => {
            list.currentIndex = index
            list.diagramMenuRequested(view, diagram, at, x, y)
        }
        onRowClicked: {
            list.currentIndex = index
            list.forceActiveFocus()
        }
    }
}
