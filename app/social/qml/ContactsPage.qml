pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Nolu
import Nolu.Social

// The contacts tab: the add-friend button with the pending request count,
// the user search, and either the search's results or the action card
// (add friend, scan a code, friend requests) above the friends. The page
// holds no data of its own: it binds the contacts controller.
Rectangle {
    id: page
    objectName: "contactsPage"
    property var controller: SocialViews.contactsController
    readonly property real overlayTop: titleBar.height
    readonly property bool wide: width >= 900
    // On wide windows the column keeps a readable width in the middle.
    readonly property real columnWidth: Math.min(width, 760)
    color: Theme.pageBackground

    Rectangle {
        id: titleBar
        width: parent.width
        height: Theme.appBarHeight
        color: Theme.surface
        z: 2
        Text {
            anchors.left: parent.left
            anchors.leftMargin: Theme.pagePadding
            anchors.verticalCenter: parent.verticalCenter
            text: I18n.t("contacts_title")
            textFormat: Text.PlainText
            color: Theme.textPrimary
            font.pixelSize: Theme.fontTitleLarge
            font.weight: Font.DemiBold
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Row {
            anchors.right: parent.right
            anchors.rightMargin: Theme.spacingSmall
            anchors.verticalCenter: parent.verticalCenter
            spacing: Theme.spacingTiny
            Item {
                width: 40
                height: 40
                Rectangle {
                    anchors.centerIn: parent
                    width: 34
                    height: 34
                    radius: Theme.radiusMedium
                    color: Qt.alpha(Theme.accent, 0.12)
                }
                RowIconButton {
                    id: addButton
                    objectName: "contactsAddFriendButton"
                    anchors.fill: parent
                    // On the button's own edge: around it, the ring would
                    // touch the window's top edge.
                    focusRing.anchors.margins: 0
                    iconAsset: "assets/icons/person_add.svg"
                    tint: Theme.accent
                    label: I18n.t("contacts_add_friend")
                    Accessible.description: page.controller && page.controller.pendingRequestCount > 0
                                            ? I18n.t("a11y_tab_badge").arg(page.controller.pendingRequestCount) : ""
                    onActivated: if (page.controller) page.controller.openAddFriendDialog()
                }
                Rectangle {
                    objectName: "contactsRequestBadge"
                    visible: page.controller !== null && page.controller.pendingRequestCount > 0
                    x: parent.width - width + 2
                    y: -2
                    height: 18
                    width: Math.max(height, badgeText.implicitWidth + 8)
                    radius: height / 2
                    color: Theme.badge
                    border.width: 2
                    border.color: Theme.surface
                    Text {
                        id: badgeText
                        anchors.centerIn: parent
                        text: page.controller ? String(page.controller.pendingRequestCount) : ""
                        textFormat: Text.PlainText
                        color: Theme.onAccent
                        font.pixelSize: Theme.fontCaption
                        font.weight: Font.Bold
                        Accessible.ignored: true
                    }
                }
            }
        }
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: Theme.border }
    }

    Rectangle {
        id: searchBox
        anchors.top: titleBar.bottom
        anchors.topMargin: Theme.spacingSmall
        anchors.horizontalCenter: parent.horizontalCenter
        width: page.columnWidth - 2 * Theme.pagePadding
        height: 40
        radius: Theme.radiusMedium
        color: Theme.surface
        border.width: 1
        border.color: field.activeFocus ? Theme.accent : Theme.border
        TintedSvgIcon {
            id: searchIcon
            anchors.left: parent.left
            anchors.leftMargin: Theme.spacingMedium
            anchors.verticalCenter: parent.verticalCenter
            width: 18
            height: 18
            asset: "assets/icons/search.svg"
            color: Theme.textHint
        }
        TextField {
            id: field
            objectName: "contactsSearchField"
            anchors.left: searchIcon.right
            anchors.leftMargin: Theme.spacingXSmall
            anchors.right: clear.visible ? clear.left : parent.right
            anchors.verticalCenter: parent.verticalCenter
            placeholderText: I18n.t("friend_search_hint")
            Accessible.name: I18n.t("friend_search_hint")
            background: null
            font.pixelSize: Theme.fontBodyLarge
            color: Theme.textPrimary
            selectByMouse: true
            text: page.controller ? page.controller.searchText : ""
            onTextEdited: if (page.controller) page.controller.tabSearchEdited(text)
            onAccepted: if (page.controller) page.controller.submitSearch(text)
            Keys.onEscapePressed: event => {
                if (text === "") { event.accepted = false; return }
                if (page.controller) page.controller.resetAddFriendSearch()
            }
            Keys.onDownPressed: friends.forceActiveFocus()
        }
        RowIconButton {
            id: clear
            objectName: "contactsSearchClear"
            visible: page.controller !== null && page.controller.searchActive
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            iconAsset: "assets/icons/close.svg"
            label: I18n.t("a11y_clear_search")
            // The button hides with the search: the field takes the keyboard
            // back, or it stayed on a hidden button.
            onActivated: {
                if (page.controller)
                    page.controller.resetAddFriendSearch()
                field.forceActiveFocus()
            }
        }
    }

    Item {
        id: body
        anchors.top: searchBox.bottom
        anchors.topMargin: Theme.spacingSmall
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        width: page.columnWidth

        // ---- search results ----
        BusyIndicator {
            objectName: "contactsSearching"
            anchors.centerIn: parent
            visible: page.controller !== null && page.controller.searchActive && page.controller.searching
            running: visible
            Accessible.name: I18n.t("common_loading")
        }
        Text {
            objectName: "contactsNoResult"
            anchors.centerIn: parent
            visible: page.controller !== null && page.controller.searchActive && !page.controller.searching
                     && results.count === 0
            text: I18n.t("friend_no_result")
            textFormat: Text.PlainText
            color: Theme.textSecondary
            font.pixelSize: Theme.fontBodyLarge
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        ListView {
            id: results
            objectName: "contactsSearchResults"
            anchors.fill: parent
            visible: page.controller !== null && page.controller.searchActive && !page.controller.searching
            clip: true
            model: page.controller ? page.controller.searchModel : null
            // No rows, nothing to show the keyboard on: no stop of its own.
            activeFocusOnTab: visible && count > 0
            keyNavigationEnabled: true
            Accessible.role: Accessible.List
            Accessible.name: I18n.t("friend_search_hint")
            // The keyboard arrives on the first row when none is current.
            onActiveFocusChanged: if (activeFocus && currentIndex < 0 && count > 0) currentIndex = 0
            Keys.onReturnPressed: (currentItem as UserSearchRow)?.activate()
            Keys.onEnterPressed: (currentItem as UserSearchRow)?.activate()
            Keys.onSpacePressed: (currentItem as UserSearchRow)?.activate()
            delegate: UserSearchRow {
                id: resultRow
                width: results.width
                current: ListView.isCurrentItem
                listFocused: results.activeFocus
                showDivider: resultRow.index < results.count - 1
                onSendRequested: if (page.controller) page.controller.sendRequestToRow(resultRow.index)
            }
            ScrollBar.vertical: ScrollBar { Accessible.name: I18n.t("friend_search_hint") }
        }

        // ---- the friends ----
        ListView {
            id: friends
            objectName: "home_contacts_scroll"
            anchors.fill: parent
            visible: page.controller === null || !page.controller.searchActive
            clip: true
            model: page.controller ? page.controller.friendsModel : null
            activeFocusOnTab: visible && count > 0
            keyNavigationEnabled: true
            highlightMoveDuration: 0
            reuseItems: true
            cacheBuffer: 320
            boundsBehavior: Flickable.DragOverBounds
            Accessible.role: Accessible.List
            Accessible.name: I18n.t("contacts_friends")
            // Pull down past the top to reload the lists.
            property bool pulled: false
            onContentYChanged: if (dragging && contentY < originY - 72) pulled = true
            onDraggingChanged: if (!dragging && pulled) {
                pulled = false
                if (page.controller) page.controller.reload()
            }
            Keys.onReturnPressed: openCurrent()
            Keys.onEnterPressed: openCurrent()
            Keys.onMenuPressed: menuOfCurrent()
            Keys.onPressed: event => {
                if (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier)) {
                    menuOfCurrent()
                    event.accepted = true
                } else if (event.key === Qt.Key_F5) {
                    if (page.controller) page.controller.reload()
                    event.accepted = true
                }
            }
            function openCurrent() {
                if (page.controller && currentIndex >= 0)
                    page.controller.openProfile(page.controller.friendsModel.userIdAt(currentIndex))
            }
            function menuOfCurrent() {
                if (!currentItem || !page.controller)
                    return
                friendMenu.openFor(page.controller.friendsModel.userIdAt(currentIndex),
                                   currentItem.mapToItem(null, currentItem.width - 48, currentItem.height / 2))
            }

            // Made from its own file: a bound inline header cannot be made
            // by the list under Qt 6.4.
            header: Qt.createComponent("ContactsListHeader.qml")
            delegate: FriendRow {
                id: friendRow
                x: Theme.pagePadding
                width: friends.width - 2 * Theme.pagePadding
                current: ListView.isCurrentItem
                listFocused: friends.activeFocus
                showDivider: friendRow.index < friends.count - 1
                onOpenRequested: {
                    friends.currentIndex = friendRow.index
                    if (page.controller) page.controller.openProfile(friendRow.userId)
                }
                onNewSessionRequested: if (page.controller) page.controller.startNewSession(friendRow.userId)
                onMenuRequested: (at, anchorItem) => friendMenu.openFor(friendRow.userId, at)
            }
            // Room after the last row (a margin: a bound inline footer
            // cannot be made by the list under Qt 6.4).
            bottomMargin: Theme.spacingXLarge
            ScrollBar.vertical: ScrollBar { Accessible.name: I18n.t("contacts_friends") }
        }
    }

    FriendMenu {
        id: friendMenu
        onDeleteRequested: id => { if (page.controller) page.controller.confirmDeleteFriendOf(id) }
        onBlockRequested: id => { if (page.controller) page.controller.confirmBlockFriendOf(id) }
    }
}
