pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Nolu
import Nolu.Conversations

// The menu of a conversation: pin, read mark, mute, favourite and delete.
// A long press shows it as a sheet from the bottom of the window; a
// right-click, the Menu key or Shift+F10 as a desktop menu at the pointer or
// the row. Its texts follow the row as it was when it opened; the favourite
// entry follows the favourites while it is open. Each entry closes the
// menu, then asks the page to act on the row (found again by its key).
AppPopup {
    id: sheet
    objectName: "conversationRowMenu"
    // Screen readers announce the column of entries as the menu, by the
    // row's name, with its entries right inside it: Qt's popup item (which
    // reads as a dialog, whatever role it is given) and the list that lays
    // the entries out are not read.
    Component.onCompleted: contentItem.parent.Accessible.ignored = true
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
    readonly property var entries: forSession ? ConversationViews.threadMenuEntries(isPinned, isMuted, isFavorite,
                                                                                    Theme.dark)
                                              : ConversationViews.rowMenuEntriesFor(rowKey, isPinned, unreadCount,
                                                                                    isMuted, isFavorite, Theme.dark)

    // Shown as a menu at `menuAt` (window coordinates) instead of a sheet.
    property bool asMenu: false
    property point menuAt: Qt.point(0, 0)

    function place(at) {
        asMenu = at !== undefined && at !== null
        if (asMenu)
            menuAt = at
    }

    function openForSession(session, at) {
        place(at)
        forSession = true
        rowKey = session.sessionId
        sessionId = session.sessionId
        rowTitle = session.title
        isPinned = session.isPinned === true
        unreadCount = 0
        isMuted = session.isMuted === true
        open()
    }

    function openFor(index, row, at) {
        place(at)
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

    // Modal in both forms: a press outside only closes it, and no click on
    // it reaches the rows underneath.
    parent: Overlay.overlay
    modal: true
    dim: !asMenu
    focus: true
    padding: 0
    readonly property real areaWidth: parent ? parent.width : 480
    readonly property real areaHeight: parent ? parent.height : 720
    width: asMenu ? 240 : Math.min(areaWidth, 560)
    height: Math.min(content.implicitHeight, asMenu ? areaHeight - 2 * Theme.spacingSmall : areaHeight * 0.65)
    // A menu opens down and after the pointer in the reading direction (to
    // the right, to the left when mirrored), else up and before it where the
    // window ends, and keeps the window's margin.
    readonly property real edge: Theme.spacingSmall
    function placed(after, before, size, area) {
        const fits = at => at >= edge && at + size <= area - edge
        return fits(after) ? after : fits(before) ? before : Math.max(edge, Math.min(after, area - edge - size))
    }
    x: !asMenu ? (areaWidth - width) / 2
               : mirrored ? placed(menuAt.x - width, menuAt.x, width, areaWidth)
                          : placed(menuAt.x, menuAt.x - width, width, areaWidth)
    y: !asMenu ? areaHeight - height : placed(menuAt.y, menuAt.y - height, height, areaHeight)

    enter: Transition {
        enabled: !sheet.asMenu
        NumberAnimation { property: "y"; from: sheet.areaHeight; duration: 180; easing.type: Easing.OutCubic }
    }

    background: Rectangle {
        color: Theme.surface
        radius: sheet.asMenu ? Theme.radiusSmall : Theme.radiusSheet
        border.width: sheet.asMenu ? 1 : 0
        border.color: Theme.border
        // A sheet has square bottom corners: only the top is rounded.
        Rectangle {
            visible: !sheet.asMenu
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
            Accessible.role: Accessible.PopupMenu
            Accessible.name: sheet.rowTitle
            topPadding: sheet.asMenu ? Theme.spacingXSmall : Theme.spacingSmall
            bottomPadding: sheet.asMenu ? Theme.spacingXSmall : Theme.spacingSmall

            Rectangle {
                // Drag handle.
                visible: !sheet.asMenu
                anchors.horizontalCenter: parent.horizontalCenter
                width: 36
                height: 4
                radius: 2
                color: Theme.handle
            }
            Item { visible: !sheet.asMenu; width: 1; height: Theme.spacingSmall }

            ListView {
                id: entryList
                objectName: "rowMenuEntries"
                width: parent.width
                height: contentHeight
                interactive: false
                model: sheet.entries
                keyNavigationEnabled: true
                currentIndex: 0
                Accessible.ignored: true
                Keys.onReturnPressed: if (currentItem) sheet.choose(sheet.entries[currentIndex].action)
                Keys.onEnterPressed: if (currentItem) sheet.choose(sheet.entries[currentIndex].action)
                Keys.onSpacePressed: if (currentItem) sheet.choose(sheet.entries[currentIndex].action)

                delegate: Rectangle {
                    id: entry
                    required property var modelData
                    required property int index
                    objectName: "rowMenu_" + modelData.action
                    width: entryList.width
                    height: sheet.asMenu ? 36 : 52
                    color: entryHover.hovered || entryList.currentIndex === index && entryList.activeFocus
                           ? Theme.surfaceMuted : Theme.transparent
                    Accessible.role: Accessible.MenuItem
                    Accessible.name: I18n.t(entry.modelData.textKey)
                    Accessible.onPressAction: sheet.choose(entry.modelData.action)

                    TintedSvgIcon {
                        id: entryIcon
                        x: sheet.asMenu ? Theme.spacingMedium : Theme.pagePadding + 4
                        width: sheet.asMenu ? 18 : 24
                        height: width
                        anchors.verticalCenter: parent.verticalCenter
                        asset: entry.modelData.icon
                        color: entry.modelData.colour
                    }
                    Text {
                        Accessible.ignored: true
                        textFormat: Text.PlainText
                        x: entryIcon.x + entryIcon.width + (sheet.asMenu ? Theme.spacingMedium : Theme.spacingLarge)
                        width: parent.width - x - (sheet.asMenu ? Theme.spacingMedium : Theme.pagePadding)
                        anchors.verticalCenter: parent.verticalCenter
                        text: I18n.t(entry.modelData.textKey)
                        elide: Text.ElideRight
                        color: entry.modelData.textColour
                        font.pixelSize: sheet.asMenu ? Theme.fontBodyMedium : Theme.fontBodyLarge
                    }
                    HoverHandler { id: entryHover }
                    // Takes the press for itself, so nothing under the menu
                    // sees the click.
                    TapHandler {
                        gesturePolicy: TapHandler.ReleaseWithinBounds
                        onTapped: sheet.choose(entry.modelData.action)
                    }
                }
            }
        }
    }
}
