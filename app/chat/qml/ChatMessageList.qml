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
    readonly property alias rows: messageRows
    readonly property alias surface: chatSurface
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

    ChatMessageRows {
        id: messageRows
        chat: list.ctrl
    }

    QuickChatListSurface {
        id: chatSurface
        listView: list
        chat: list.ctrl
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
        } else {
            return
        }
        event.accepted = true
    }

    header: Item {
        objectName: "chatHistoryHeader"
        width: list.width
        height: 28
        opacity: messageRows.historyHeaderVisible ? 1 : 0
        enabled: messageRows.historyHeaderVisible
        Behavior on opacity { NumberAnimation { duration: 120 } }
        Rectangle {
            anchors.centerIn: parent
            width: Math.min(historyRow.implicitWidth + 20, list.width - 24)
            height: historyRow.implicitHeight + 6
            radius: height / 2
            color: Theme.surfaceMuted
            Row {
                id: historyRow
                anchors.centerIn: parent
                spacing: 6
                BusyIndicatorRing { visible: messageRows.loadingOlder; width: 12; height: 12; anchors.verticalCenter: parent.verticalCenter }
                Text {
                    text: messageRows.historyHeaderText
                    font.pixelSize: 11 * list.textScale
                    font.weight: Font.Medium
                    color: Theme.textSecondary
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    textFormat: Text.PlainText
                }
            }
        }
    }

    footer: Item {
        width: list.width
        height: activity.visible ? activity.height + 8 : 8
        Rectangle {
            id: activity
            objectName: "session_activity_indicator"
            visible: list.ctrl !== null && list.ctrl.activityText !== ""
            x: Theme.spacingMedium
            y: 4
            width: activityText.implicitWidth + 20
            height: activityText.implicitHeight + 8
            radius: height / 2
            color: Theme.surfaceMuted
            Accessible.role: Accessible.StaticText
            Accessible.name: activityText.text
            Text {
                id: activityText
                anchors.centerIn: parent
                text: list.ctrl ? list.ctrl.activityText : ""
                font.pixelSize: 12
                color: Theme.activity
                textFormat: Text.PlainText
            }
        }
    }

    delegate: ChatMessageRow {
        required property int index
        ctrl: list.ctrl
        ctx: messageRows.revision >= 0 ? messageRows.rowAt(index) : ({})
        textScale: list.textScale
        listWidth: list.width
        onHeightChanged: chatSurface.reportRowResized()
        onExpandRequested: full => list.expandRequested(full)
    }
}
