pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Nolu
import Nolu.Conversations

// The long-press menu of a conversation: a sheet from the bottom of the
// window with pin, read mark, mute, favourite and delete. Its texts follow
// the row as it was when the sheet opened; the favourite entry follows the
// favourites while it is open. Each entry closes the sheet, then asks the
// page to act on the row (found again by its key).
Popup {
    id: sheet
    objectName: "conversationRowMenu"
    // key: the row's key, or the session's id for a session's menu.
    signal chosen(string key, string action)
    // The list controller: the favourite entry follows its favourites.
    property var controller: null
    property string rowKey: ""
    property string sessionId: ""
    property string rowTitle: ""
    property bool isPinned: false
    property int unreadCount: 0
    property bool isMuted: false
    readonly property bool isFavorite: controller !== null && sessionId !== "" && controller.favoritesRevision >= 0
                                       && controller.isFavorite(sessionId)
    // A row of the list, or one session of a thread sheet (pin, mute and
    // favourite only).
    property bool forSession: false
    readonly property var entries: forSession ? ConversationViews.threadMenuEntries(isPinned, isMuted, isFavorite)
                                              : ConversationViews.rowMenuEntries(isPinned, unreadCount, isMuted,
                                                                                 isFavorite)

    function openForSession(session) {
        forSession = true
        rowKey = session.sessionId
        sessionId = session.sessionId
        rowTitle = session.title
        isPinned = session.isPinned === true
        unreadCount = 0
        isMuted = session.isMuted === true
        open()
    }

    function openFor(index, row) {
        forSession = false
        rowKey = row.key
        sessionId = row.sessionId
        rowTitle = row.title
        isPinned = row.isPinned
        unreadCount = row.unreadCount
        isMuted = row.isMuted
        open()
    }

    function choose(action) {
        const key = rowKey
        close()
        chosen(key, action)
    }

    parent: Overlay.overlay
    modal: true
    dim: true
    focus: true
    padding: 0
    width: Math.min(parent ? parent.width : 480, 560)
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? parent.height - height : 0
    height: Math.min(content.implicitHeight, parent ? parent.height * 0.65 : content.implicitHeight)

    enter: Transition { NumberAnimation { property: "y"; from: sheet.parent ? sheet.parent.height : 0; duration: 180; easing.type: Easing.OutCubic } }

    background: Rectangle {
        color: Theme.surface
        radius: Theme.radiusSheet
        // Square bottom corners: only the top is rounded.
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: parent.radius
            color: parent.color
        }
    }

    onOpened: entryList.forceActiveFocus()

    Flickable {
        id: content
        anchors.fill: parent
        implicitHeight: column.implicitHeight
        contentHeight: column.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: column
            width: content.width
            topPadding: Theme.spacingSmall
            bottomPadding: Theme.spacingSmall

            Rectangle {
                // Drag handle.
                anchors.horizontalCenter: parent.horizontalCenter
                width: 36
                height: 4
                radius: 2
                color: Theme.handle
            }
            Item { width: 1; height: Theme.spacingSmall }

            ListView {
                id: entryList
                objectName: "rowMenuEntries"
                width: parent.width
                height: contentHeight
                interactive: false
                model: sheet.entries
                keyNavigationEnabled: true
                currentIndex: 0
                Accessible.role: Accessible.List
                Accessible.name: sheet.rowTitle
                Keys.onReturnPressed: if (currentItem) sheet.choose(sheet.entries[currentIndex].action)
                Keys.onEnterPressed: if (currentItem) sheet.choose(sheet.entries[currentIndex].action)
                Keys.onSpacePressed: if (currentItem) sheet.choose(sheet.entries[currentIndex].action)

                delegate: Rectangle {
                    id: entry
                    required property var modelData
                    required property int index
                    objectName: "rowMenu_" + modelData.action
                    width: entryList.width
                    height: 52
                    color: entryHover.hovered || entryList.currentIndex === index && entryList.activeFocus
                           ? Theme.surfaceMuted : Theme.transparent
                    Accessible.role: Accessible.MenuItem
                    Accessible.name: I18n.t(entry.modelData.textKey)
                    Accessible.onPressAction: sheet.choose(entry.modelData.action)

                    TintedSvgIcon {
                        x: Theme.pagePadding + 4
                        anchors.verticalCenter: parent.verticalCenter
                        asset: entry.modelData.icon
                        color: entry.modelData.colour
                    }
                    Text {
                        Accessible.ignored: true
                        textFormat: Text.PlainText
                        x: Theme.pagePadding + 4 + 24 + Theme.spacingLarge
                        width: parent.width - x - Theme.pagePadding
                        anchors.verticalCenter: parent.verticalCenter
                        text: I18n.t(entry.modelData.textKey)
                        elide: Text.ElideRight
                        color: entry.modelData.textColour
                        font.pixelSize: Theme.fontBodyLarge
                    }
                    HoverHandler { id: entryHover }
                    TapHandler { onTapped: sheet.choose(entry.modelData.action) }
                }
            }
        }
    }
}
