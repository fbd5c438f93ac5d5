pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Nolu
import Nolu.Chat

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
    }
    signal expandRequested(string fullText)

    model: ctrl ? ctrl.messageModel : null
    clip: true
    cacheBuffer: 600
    boundsBehavior: Flickable.StopAtBounds
    activeFocusOnTab: true
    keyNavigationEnabled: false
    Accessible.role: Accessible.List
    Accessible.name: I18n.t("chat_message_list")
    ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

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
        } else {
            return
        }
        event.accepted = true
    }

    // Header and footer come from files: a bound inline component cannot
    // be made by the view outside its creation context (Qt 6.4).
    header: Qt.createComponent(Qt.resolvedUrl("ChatHistoryHeader.qml"))
    footer: Qt.createComponent(Qt.resolvedUrl("ChatActivityFooter.qml"))

    delegate: ChatMessageRow {
        required property int index
        ctrl: list.ctrl
        ctx: list.rows.revision >= 0 ? list.rows.rowAt(index) : ({})
        textScale: list.textScale
        listWidth: list.width
        onHeightChanged: list.surface.reportRowResized()
        onExpandRequested: full => list.expandRequested(full)
    }
}
