pragma ComponentBehavior: Bound
import QtQuick
import Nolu

// The page of the six home routes: a side rail on windows at least 768 wide,
// a bottom bar below that, and the tab pages, each built on its first visit
// and kept alive (hidden) afterwards so it keeps its scroll position. On a
// wide window (Theme.wideLayoutMinWidth) the tab pages stand in a column of
// the user's width, and the pages the root stack opens over home show beside
// it (RootApp places them at `detailLeft`).
Rectangle {
    id: shell
    objectName: "homeShell"
    // It holds the keyboard as it opens and when a page above it leaves
    // with nowhere to give it back: a reader names it by its tab.
    Accessible.role: Accessible.Pane
    Accessible.name: I18n.t(CoreViews.homeTabLabelKey(currentTab))
    property HomeController controller: CoreViews.homeController
    // The local agents strip, while the system tab's controller runs (a
    // file: a bound file's inline component cannot go to a loader).
    readonly property url agentToolbar: controller && controller.agentToolbarAvailable
                                        ? "qrc:/Nolu/System/qml/LocalAgentsStrip.qml" : ""

    readonly property int currentTab: controller ? controller.currentTab : 0
    readonly property int unreadCount: controller ? controller.unreadCount : 0
    readonly property int pendingRequestCount: controller ? controller.pendingFriendRequestCount : 0
    readonly property bool sideRail: CoreViews.useSideRail(width)
    // Until the page has its width neither navigation is needed: the one of
    // that width is made then, the other after the first frame.
    readonly property bool railNeeded: width > 0 && sideRail
    readonly property bool barNeeded: width > 0 && !sideRail
    // Kept clear of the banners over the page: the rail, and the agent
    // toolbar with the current tab page's own header.
    readonly property real overlayLeft: sideRail ? rail.width : 0
    readonly property real overlayTop: toolbarSlot.height + currentTabHeader
    readonly property var currentTabPage: {
        const slot = tabs.count > 0 ? tabs.itemAt(currentTab) as Loader : null
        return slot ? slot.item : null
    }
    readonly property real currentTabHeader: currentTabPage && currentTabPage.overlayTop !== undefined
                                             ? currentTabPage.overlayTop : 0
    color: Theme.surface

    // Ctrl+F, wherever the home shows (on top, or beside the open page):
    // the conversations tab's search takes the keyboard. A popup over the
    // page (a modal one, or one that Escape closes) keeps it.
    Shortcut {
        sequences: [StandardKey.Find] // qmllint disable unqualified
        enabled: shell.visible && shell.enabled
        onActivated: {
            if (shell.controller)
                shell.controller.selectTabByIndex(0)
            const page = tabs.count > 0 ? (tabs.itemAt(0) as Loader).item : null
            if (page && page.focusSearch !== undefined)
                page.focusSearch()
        }
    }

    // ---- the wide layout ----
    readonly property HomeLayout layout: controller ? controller.layout : null
    readonly property bool wide: width >= Theme.wideLayoutMinWidth && layout !== null
    Binding { target: shell.layout; property: "bodyWidth"; value: body.width; when: shell.layout !== null }
    readonly property real columnWidth: wide ? layout.columnWidth : body.width
    // Where the pages beside the column begin (past its one-pixel edge).
    readonly property real detailLeft: body.x + columnWidth + 1
    // A page of the root stack shows beside the column (set by RootApp): the
    // empty pane behind it is not drawn, and readers find the home shown.
    property bool detailOpen: false
    readonly property bool besideTop: wide

    function tapTab(index) {
        if (controller)
            controller.onTabTapped(index)
    }

    // A tab changed by pointer (or by the app) while the keyboard was in the
    // page it hides: the keyboard follows to the shown page (to where it was
    // in it, if it was there before), or typing went on into the hidden one.
    property int keyboardTab: 0
    onCurrentTabChanged: {
        announceTab()
        const hidden = tabs.itemAt(keyboardTab)
        keyboardTab = currentTab
        let holds = false
        for (let f = shell.Window.activeFocusItem; f && hidden && !holds; f = f.parent)
            holds = f === hidden
        const shown = tabs.itemAt(currentTab)
        if (holds && shown)
            shown.forceActiveFocus()
    }
    Component.onCompleted: {
        keyboardTab = currentTab
        announceTab()
    }
    // A tab is a page of its own for the overlays: those opened from the
    // tab left close.
    function announceTab() {
        const shown = tabs.itemAt(currentTab)
        Overlays.showPages(tabStack, shown ? [shown] : [])
    }
    // The shell itself given the keyboard (a page above it left and what
    // had the keys there is gone: a sheet's button that opened the page)
    // hands it to the current tab's page, which keeps where it was in it.
    onActiveFocusChanged: {
        const shown = tabs.itemAt(currentTab)
        if (activeFocus && shell.Window.activeFocusItem === shell && shown)
            shown.forceActiveFocus()
    }

    // Only the navigation of the window's width is made for the first
    // frame; the other one follows in the background.
    AfterFirstFrameLoader {
        id: rail
        wanted: shell.railNeeded
        visible: shell.sideRail
        height: parent.height
        source: "HomeSideRail.qml"
    }
    Binding { target: rail.item; property: "currentTab"; value: shell.currentTab; when: rail.item !== null }
    Binding { target: rail.item; property: "unreadCount"; value: shell.unreadCount; when: rail.item !== null }
    Binding {
        target: rail.item
        property: "pendingRequestCount"
        value: shell.pendingRequestCount
        when: rail.item !== null
    }
    Connections {
        target: rail.item
        ignoreUnknownSignals: true
        function onTabTapped(index) { shell.tapTab(index) }
    }

    Item {
        id: body
        x: shell.sideRail ? rail.width : 0
        width: shell.width - x
        height: shell.height - (shell.sideRail ? 0 : bottomBar.height)

        Loader {
            id: toolbarSlot
            objectName: "agentToolbarSlot"
            width: parent.width
            active: String(shell.agentToolbar) !== "" && !!shell.controller && shell.controller.showAgentToolbar
            source: shell.agentToolbar
            readonly property Item toolbar: item as Item
            height: active && toolbar ? toolbar.implicitHeight : 0
        }

        Item {
            id: tabStack
            y: toolbarSlot.height
            width: shell.columnWidth
            height: parent.height - y

            Repeater {
                id: tabs
                model: 6
                onItemAdded: index => { if (index === shell.currentTab) shell.announceTab() }
                delegate: Loader {
                    id: slot
                    required property int index
                    readonly property url pageUrl: CoreViews.homeTabPageUrl(index)
                    objectName: "home_tab_" + index
                    // The shown tab's page is the tab list's panel.
                    Accessible.role: Accessible.Pane
                    Accessible.name: I18n.t(CoreViews.homeTabLabelKey(slot.index))
                    anchors.fill: parent
                    // Built on first visit, then kept; only the current one is
                    // painted and takes input.
                    active: shell.controller ? (shell.controller.visitedMask & (1 << index)) !== 0 : index === 0
                    visible: shell.currentTab === index
                    // A tab whose page is not written yet shows its title.
                    Component.onCompleted: {
                        if (String(pageUrl) === "")
                            setSource(Qt.resolvedUrl("HomeTabPlaceholder.qml"), { tabIndex: index })
                        else
                            setSource(pageUrl)
                    }
                }
            }
        }
    }

    // Beside the column, until a page opens there: an empty pane that says
    // what shows in it.
    Rectangle {
        objectName: "homeDetailEmpty"
        visible: shell.wide && !shell.detailOpen
        x: shell.detailLeft
        y: toolbarSlot.height
        width: shell.width - x
        height: body.height - y
        color: Theme.pageBackground
        Column {
            anchors.centerIn: parent
            width: Math.min(parent.width - 2 * Theme.spacingXLarge, 360)
            spacing: Theme.spacingMedium
            TintedSvgIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 48
                height: 48
                asset: "assets/icons/chat.svg"
                color: Theme.textHint
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: I18n.t("home_detail_empty")
                textFormat: Text.PlainText
                color: Theme.textMuted
                font.pixelSize: Theme.fontBodyMedium
            }
        }
    }

    // The column's edge: dragged, or stepped by Left and Right while it holds
    // the keyboard; its width is kept for the profile.
    Item {
        id: splitter
        objectName: "homeListSplitter"
        visible: shell.wide
        // Inside the column, its line on the column's edge: a page beside
        // the column covers what lies past it.
        x: body.x + shell.columnWidth + 1 - width
        y: toolbarSlot.height
        width: 8
        height: body.height - y
        z: 2
        activeFocusOnTab: visible
        Accessible.role: Accessible.Separator
        Accessible.name: I18n.t("a11y_home_list_resize")
        Accessible.focusable: true
        Accessible.onIncreaseAction: shell.layout.step(1)
        Accessible.onDecreaseAction: shell.layout.step(-1)
        Keys.onLeftPressed: shell.layout.step(-1)
        Keys.onRightPressed: shell.layout.step(1)
        readonly property bool lit: drag.pressed || drag.containsMouse || activeFocus
        Rectangle {
            // Opaque and one device pixel at least, as the rail's edge.
            x: parent.width - width
            width: splitter.lit ? 3 : Math.max(1, 1 / (Screen.devicePixelRatio > 0 ? Screen.devicePixelRatio : 1))
            height: parent.height
            color: splitter.lit ? Theme.accent : Theme.border
        }
        MouseArea {
            id: drag
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.SizeHorCursor
            property real grab: 0
            onPressed: mouse => grab = mouse.x - (splitter.width - 1)
            onPositionChanged: mouse => {
                if (pressed)
                    shell.layout.dragTo(splitter.mapToItem(body, mouse.x - grab, 0).x)
            }
            onReleased: shell.layout.keep()
        }
        FocusRing { radius: 2 }
    }

    AfterFirstFrameLoader {
        id: bottomBar
        wanted: shell.barNeeded
        visible: !shell.sideRail
        width: parent.width
        anchors.bottom: parent.bottom
        source: "HomeBottomBar.qml"
    }
    Binding { target: bottomBar.item; property: "currentTab"; value: shell.currentTab; when: bottomBar.item !== null }
    Binding { target: bottomBar.item; property: "unreadCount"; value: shell.unreadCount; when: bottomBar.item !== null }
    Binding {
        target: bottomBar.item
        property: "pendingRequestCount"
        value: shell.pendingRequestCount
        when: bottomBar.item !== null
    }
    Connections {
        target: bottomBar.item
        ignoreUnknownSignals: true
        function onTabTapped(index) { shell.tapTab(index) }
    }
}
