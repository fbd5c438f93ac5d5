pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Nolu
import Nolu.Conversations

// The first home tab: the title bar (favourites, add menu), the search field
// and the conversation rows, which slide when they change place. The page
// holds no conversation data: it binds the list controller's rows and hands
// every action to it.
Rectangle {
    id: page
    objectName: "conversationsPage"
    // The list controller of the home route (a scene may hand in another).
    property var controller: ConversationViews.listController
    readonly property HomeController home: CoreViews.homeController
    readonly property var rows: controller ? controller.model : null
    // Banners over the page stay below its title bar.
    readonly property real overlayTop: titleBar.height
    color: Theme.surface

    ConversationsPageState {
        id: pageState
        listController: page.controller
        onRecheckWanted: list.checkLoadMore()
    }

    AnimatedListState {
        id: motion
        model: page.rows
        keyRole: "key"
    }

    function focusSearch() { search.focusField() }

    function openRow(index) {
        if (controller && index >= 0)
            controller.openRow(index)
    }

    // The page's menus and sheets are made after its first frame, or at
    // once when wanted earlier.
    function rowMenu() {
        rowMenuPart.wanted = true
        return rowMenuPart.item as ConversationRowMenu
    }

    // at: where a desktop menu opens (window coordinates); none: the sheet.
    function openMenu(index, at) {
        const menu = rowMenu()
        if (!controller || index < 0 || !menu || menu.opened)
            return
        menu.openFor(index, controller.model.get(index), at)
    }

    // The Menu key and Shift+F10: the menu under the current row's title.
    function openMenuOfCurrent() {
        const item = list.currentItem
        if (!item)
            return
        openMenu(list.currentIndex, item.mapToItem(null, 72, item.height / 2))
    }

    // The second tap on the conversations tab brings the first unread row
    // into view: first to its guessed place when its item is not made yet,
    // then to the item itself.
    function jumpToFirstUnread() {
        const index = pageState.firstUnreadIndex(page.rows)
        if (index < 0)
            return
        const minY = list.originY
        const maxY = Math.max(minY, list.originY + list.contentHeight - list.height)
        const item = list.itemAtIndex(index)
        if (item === null) {
            const guess = pageState.guessedOffsetOf(index, minY, maxY)
            jumpTarget = index
            if (pageState.worthScrolling(list.contentY, guess)) {
                scroller.to = guess
                scroller.restart()
            } else {
                revealJumpTarget()
            }
        } else {
            jumpTarget = index
            revealJumpTarget()
        }
        list.currentIndex = index
    }
    property int jumpTarget: -1
    function revealJumpTarget() {
        const item = list.itemAtIndex(jumpTarget)
        jumpTarget = -1
        if (item === null)
            return
        const minY = list.originY
        const maxY = Math.max(minY, list.originY + list.contentHeight - list.height)
        const target = pageState.revealOffset(item.y, minY, maxY)
        if (pageState.worthScrolling(list.contentY, target)) {
            scroller.to = target
            scroller.restart()
        }
    }

    Connections {
        target: page.home
        function onScrollToUnreadTriggerChanged() { page.jumpToFirstUnread() }
        function onCurrentTabChanged() {
            if (page.controller && page.controller.onHomeTabChanged)
                page.controller.onHomeTabChanged(page.home.currentTab)
        }
    }
    Connections {
        target: Qt.application
        function onStateChanged() {
            if (page.controller && page.controller.onApplicationStateChanged)
                page.controller.onApplicationStateChanged(Qt.application.state)
        }
    }

    NumberAnimation {
        id: scroller
        target: list
        property: "contentY"
        duration: pageState.jumpDurationMs
        easing.type: Easing.OutCubic
        onFinished: if (page.jumpTarget >= 0) page.revealJumpTarget()
    }

    // Title bar.
    Rectangle {
        id: titleBar
        width: parent.width
        height: Theme.appBarHeight
        color: Theme.surface
        z: 2

        Text {
            objectName: "conversationsTitle"
            textFormat: Text.PlainText
            Accessible.role: Accessible.Heading
            Accessible.name: text
            anchors.left: parent.left
            anchors.leftMargin: Theme.pagePadding
            anchors.right: actions.left
            anchors.verticalCenter: parent.verticalCenter
            text: I18n.t("conversations_title")
            elide: Text.ElideRight
            color: Theme.textPrimary
            font.pixelSize: Theme.fontTitleLarge
            font.weight: Font.DemiBold
        }

        Row {
            id: actions
            anchors.right: parent.right
            anchors.rightMargin: Theme.spacingSmall
            anchors.verticalCenter: parent.verticalCenter
            spacing: Theme.spacingTiny

            TitleBarButton {
                objectName: "agentToolbarSwitch"
                visible: page.home !== null && page.home.agentToolbarAvailable
                iconAsset: page.home && page.home.showAgentToolbar ? "assets/icons/toolbar_hide.svg"
                                                                   : "assets/icons/toolbar_show.svg"
                label: page.home && page.home.showAgentToolbar ? I18n.t("conversations_agent_toolbar_hide")
                                                               : I18n.t("conversations_agent_toolbar_show")
                onActivated: page.home.toggleAgentToolbar()
            }
            TitleBarButton {
                objectName: "favoritesButton"
                iconAsset: "assets/icons/star.svg"
                label: I18n.t("favorites_title")
                onActivated: Navigator.push("/favorites")
            }
            TitleBarButton {
                id: addButton
                objectName: "addMenuButton"
                iconAsset: "assets/icons/add.svg"
                // The button shows no tooltip; its name still says what it opens.
                label: I18n.t("a11y_conversations_add_menu")
                showTip: false
                onActivated: {
                    addMenuPart.wanted = true
                    const menu = addMenuPart.item as ConversationAddMenu
                    if (menu)
                        menu.popup(addButton, 0, addButton.height)
                }
            }
        }

        AfterFirstFrameLoader {
            id: addMenuPart
            source: "ConversationAddMenu.qml"
        }
        Connections {
            target: addMenuPart.item
            ignoreUnknownSignals: true
            function onChosen(action) {
                if (!ConversationViews.runAddMenuAction(action))
                    pageState.onAddMenu(action)
            }
        }

        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: Theme.border
        }
    }

    // Kept in place above the rows, so it is at hand however far the list
    // is scrolled.
    ConversationSearchField {
        id: search
        anchors.top: titleBar.bottom
        width: parent.width
        controller: page.controller
        onSubmitted: searchMessages.open()
    }

    // While a search is typed: the way to every stored message holding the
    // text, on the local search page (the list itself finds conversations).
    Rectangle {
        id: searchMessages
        objectName: "searchMessagesEntry"
        readonly property string text: page.controller ? page.controller.searchQuery.trim() : ""
        anchors.top: search.bottom
        width: parent.width
        height: visible ? 44 : 0
        visible: text !== ""
        activeFocusOnTab: true
        color: messagesHover.hovered || messagesTap.pressed ? Theme.surfaceMuted : Theme.surface
        Accessible.role: Accessible.Button
        Accessible.name: label.text
        Accessible.focusable: true
        Accessible.onPressAction: open()
        Keys.onReturnPressed: open()
        Keys.onEnterPressed: open()
        Keys.onSpacePressed: open()

        function open() {
            if (text !== "")
                Navigator.push("/local-search", { keywords: [text] })
        }

        Rectangle {
            anchors.fill: parent
            anchors.margins: 2
            radius: Theme.radiusSmall
            color: Theme.transparent
            border.width: 2
            border.color: Theme.accent
            visible: searchMessages.activeFocus
        }
        TintedSvgIcon {
            id: messagesIcon
            x: Theme.pagePadding + 13
            anchors.verticalCenter: parent.verticalCenter
            width: 20
            height: 20
            asset: "assets/icons/search.svg"
            color: Theme.accent
        }
        Text {
            id: label
            textFormat: Text.PlainText
            Accessible.ignored: true
            anchors.left: messagesIcon.right
            anchors.leftMargin: Theme.spacingMedium + 13
            anchors.right: parent.right
            anchors.rightMargin: Theme.pagePadding
            anchors.verticalCenter: parent.verticalCenter
            text: I18n.t("conversations_search_messages").arg(searchMessages.text)
            elide: Text.ElideRight
            color: Theme.accent
            font.pixelSize: Theme.fontBodyMedium
        }
        HoverHandler { id: messagesHover; cursorShape: Qt.PointingHandCursor }
        TapHandler {
            id: messagesTap
            gesturePolicy: TapHandler.ReleaseWithinBounds
            onTapped: searchMessages.open()
        }
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: Theme.border
        }
    }

    ListView {
        id: list
        objectName: "conversationList"
        anchors.top: searchMessages.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        clip: true
        model: page.rows
        boundsBehavior: Flickable.StopAtBounds
        keyNavigationEnabled: true
        activeFocusOnTab: true
        currentIndex: -1
        reuseItems: false
        Accessible.role: Accessible.List
        // Not the tab's title: beside a chat, whose list is its messages.
        Accessible.name: I18n.t("a11y_conversation_list")
        ScrollBar.vertical: ScrollBar {
            policy: ScrollBar.AsNeeded
            Accessible.name: I18n.t("a11y_conversation_list")
        }

        delegate: ConversationTile {
            id: row
            motion: motion
            width: list.width
            current: list.currentIndex === row.index
            listFocused: list.activeFocus
            onOpenRequested: {
                list.currentIndex = row.index
                // The chat gives the keyboard back to whatever held it
                // when it opened: the list, on this row, however it was
                // opened.
                list.forceActiveFocus(Qt.MouseFocusReason)
                page.openRow(row.index)
            }
            onMenuRequested: {
                list.currentIndex = row.index
                page.openMenu(row.index)
            }
            onContextMenuRequested: at => {
                list.currentIndex = row.index
                page.openMenu(row.index, at)
            }
            onProfileRequested: if (page.controller) page.controller.openProfile(row.index)
        }

        Keys.onReturnPressed: page.openRow(currentIndex)
        Keys.onEnterPressed: page.openRow(currentIndex)
        Keys.onSpacePressed: page.openRow(currentIndex)
        Keys.onMenuPressed: page.openMenuOfCurrent()
        Keys.onPressed: event => {
            if (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier)) {
                page.openMenuOfCurrent()
                event.accepted = true
            }
        }
        onActiveFocusChanged: if (activeFocus && currentIndex < 0 && count > 0) currentIndex = 0

        // Under the rows while the user has no agent yet.
        readonly property var controller: page.controller
        footer: Qt.createComponent("ConversationListFooter.qml")

        function checkLoadMore() {
            pageState.onScroll(page.home !== null, page.home ? page.home.currentTab : 0,
                               Math.max(originY, originY + contentHeight - height), contentY)
        }
        onContentYChanged: checkLoadMore()
        onContentHeightChanged: checkLoadMore()

        // A changed search shows its matches from the first row: the place
        // scrolled to in the full list would hide the best ones above the
        // top. Held while the matches arrive, until the user moves the list.
        property bool searchToTop: false
        function showFromTop() {
            scroller.stop()
            positionViewAtBeginning()
        }
        onCountChanged: if (searchToTop) showFromTop()
        onMovementStarted: searchToTop = false
        onCurrentIndexChanged: if (activeFocus) searchToTop = false
        Connections {
            target: page.controller
            function onSearchQueryChanged() {
                list.searchToTop = true
                list.showFromTop()
            }
        }
    }

    // No rows: the search matches nothing, or there is no conversation yet.
    Item {
        id: emptyArea
        anchors.top: searchMessages.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        visible: list.count === 0

    Column {
        id: emptyState
        objectName: "conversationsEmpty"
        readonly property bool noMatch: page.controller !== null && page.controller.hasSessions
        anchors.centerIn: parent
        width: Math.min(parent.width - 2 * Theme.pagePadding, 360)
        spacing: Theme.spacingMedium

        Rectangle {
            visible: !emptyState.noMatch
            anchors.horizontalCenter: parent.horizontalCenter
            width: 72
            height: 72
            radius: 36
            color: Theme.surfaceSunken
            TintedSvgIcon {
                anchors.centerIn: parent
                width: 32
                height: 32
                asset: "assets/icons/chat.svg"
                color: Theme.textHint
            }
        }
        Text {
            objectName: "emptyText"
            textFormat: Text.PlainText
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: emptyState.noMatch ? I18n.t("conversations_no_match") : I18n.t("conversations_empty")
            color: Theme.textSecondary
            font.pixelSize: Theme.fontBodyLarge
        }
        AgentQuickAccessButton {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: !emptyState.noMatch && page.controller !== null && page.controller.agentQuickEntryOffered
            maxWidth: page.width * 0.66
            onClicked: page.controller.openQuickSetupAndRefresh()
        }
    }
    }

    AfterFirstFrameLoader {
        id: rowMenuPart
        source: "ConversationRowMenu.qml"
    }
    Binding { target: rowMenuPart.item; property: "controller"; value: page.controller; when: rowMenuPart.item !== null }
    Connections {
        target: rowMenuPart.item
        ignoreUnknownSignals: true
        function onChosen(key, action) {
            const menu = page.rowMenu()
            if (action === "workSessions")
                page.openWorkSessions(key)
            else if (menu.forSession)
                pageState.runSessionAction(page.controller, key, action, menu.isPinned, menu.isMuted)
            else if (page.controller)
                page.controller.runRowAction(key, action)
        }
    }

    // An agent's work sessions by directory, from its row's menu.
    function openWorkSessions(key) {
        const index = controller ? controller.model.indexOfKey(key) : -1
        const agentId = ConversationViews.agentIdOfRow(key)
        if (index < 0 || agentId === "")
            return
        const panel = ConversationViews.sessionListPanelFor(agentId, controller.model.get(index).sessionId)
        if (!panel)
            return
        workSessionsPart.wanted = true
        const view = workSessionsPart.item as SessionListPanelView
        if (!view)
            return
        view.panel = panel
        view.open()
    }
    AfterFirstFrameLoader {
        id: workSessionsPart
        source: "SessionListPanelView.qml"
    }

    // An entry of several sessions with no single unread one: its sessions.
    AfterFirstFrameLoader {
        id: threadSheetPart
        source: "ConversationThreadSheet.qml"
    }
    Connections {
        target: threadSheetPart.item
        ignoreUnknownSignals: true
        function onSessionChosen(key, sessionId) {
            if (page.controller)
                page.controller.openSessionOfRow(page.controller.model.indexOfKey(key), sessionId)
        }
        function onMenuRequested(session, at) { page.rowMenu().openForSession(session, at) }
        function onProfileRequested(key) { if (page.controller) page.controller.openProfileOfKey(key) }
        function onNewSessionRequested(key) { if (page.controller) page.controller.startNewSessionForKey(key) }
    }

    Connections {
        target: page.controller
        ignoreUnknownSignals: true
        function onSessionChooserRequested(key, sessions) {
            const index = page.controller.model.indexOfKey(key)
            const row = index >= 0 ? page.controller.model.get(index) : null
            threadSheetPart.wanted = true
            const sheet = threadSheetPart.item as ConversationThreadSheet
            if (sheet)
                sheet.openWith(key, row ? row.title : "", sessions, row,
                               page.controller.canStartNewSessionForKey !== undefined
                               && page.controller.canStartNewSessionForKey(key))
        }
    }
}
