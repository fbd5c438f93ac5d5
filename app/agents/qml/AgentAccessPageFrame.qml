import QtQuick
import QtQuick.Controls
import Nolu
import Nolu.Conversations

// The frame of the pages about one agent: the title bar with its actions,
// a scrolling column (at most 760 px wide, centred) that keeps the focused
// control in view, a centred note or a spinner in its place, and a bar at
// the bottom. Pulling the column down or F5 asks for a refresh.
Rectangle {
    id: frame
    property var route: null
    property string title: ""
    // The page holds the keyboard as it opens: a reader names it by its title.
    Accessible.role: Accessible.Pane
    Accessible.name: title
    // Shown instead of the column when not empty.
    property string note: ""
    property bool busy: false
    property bool refreshable: false
    property real maxContentWidth: 760
    // Back (the button and Escape) asks the page instead of leaving it.
    property bool handlesBack: false
    signal backRequested()
    default property alias content: column.data
    property alias actions: topBar.actions
    property alias bottomBar: bottomSlot.data
    readonly property real contentWidth: column.width
    // The banners keep clear of the title bar.
    readonly property real overlayTop: topBar.height
    signal refreshRequested()
    property bool hadFocus: false
    function reclaimFocus() {
        const now = frame.Window.activeFocusItem
        if (frame.visible && frame.above(now)) frame.forceActiveFocus()
    }
    // No item, or one that holds this page (the focus fell back to the stack).
    function above(item) {
        if (!item) return true
        for (let p = frame.parent; p; p = p.parent) if (p === item) return true
        return false
    }
    function holds(item) {
        for (let p = item; p; p = p.parent) if (p === frame) return true
        return false
    }
    color: Theme.pageBackground
    Keys.onEscapePressed: {
        if (frame.handlesBack)
            frame.backRequested()
        else
            Navigator.maybePopRoute(route ? route.routeId : "")
    }
    Keys.onPressed: event => {
        if (event.key === Qt.Key_F5 && frame.refreshable) {
            frame.refreshRequested()
            event.accepted = true
        }
    }

    PageTopBar {
        id: topBar
        width: parent.width
        route: frame.route
        title: frame.title
        handlesBack: frame.handlesBack
        onBackRequested: frame.backRequested()
        z: 2
    }

    Flickable {
        id: scroller
        objectName: "agentPageScroller"
        anchors.top: topBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: bottomSlot.top
        visible: frame.note === "" && !frame.busy
        contentWidth: width
        contentHeight: column.height + 2 * Theme.spacingLarge
        clip: true
        boundsBehavior: frame.refreshable ? Flickable.DragOverBounds : Flickable.StopAtBounds
        onDragEnded: if (frame.refreshable && contentY < originY - 64) frame.refreshRequested()
        ScrollBar.vertical: ScrollBar { Accessible.name: frame.title }

        Column {
            id: column
            width: Math.min(scroller.width - 2 * Theme.pagePadding, frame.maxContentWidth)
            x: (scroller.width - width) / 2
            y: Theme.spacingLarge
            spacing: Theme.spacingMedium
        }
    }

    // Keeps the focused control in view while Tab walks the page.
    Connections {
        target: frame.Window.window
        ignoreUnknownSignals: true
        function onActiveFocusItemChanged() {
            const item = frame.Window.activeFocusItem
            // A control that held the focus went with its row (the lists are
            // rebuilt after a change): the page takes it, so Tab and Escape
            // still work from here.
            if (frame.hadFocus && frame.visible && frame.above(item)) {
                reclaimLater.restart()
                return
            }
            frame.hadFocus = item !== null && frame.holds(item)
            if (!item || !scroller.contentItem || !frame.visible) return
            let p = item
            while (p && p !== scroller.contentItem) p = p.parent
            if (!p) return
            const top = item.mapToItem(scroller.contentItem, 0, 0).y
            const bottom = top + item.height
            if (top < scroller.contentY) scroller.contentY = Math.max(0, top - 12)
            else if (bottom > scroller.contentY + scroller.height)
                scroller.contentY = Math.min(scroller.contentHeight - scroller.height, bottom - scroller.height + 12)
        }
    }

    Timer {
        id: reclaimLater
        interval: 0
        onTriggered: frame.reclaimFocus()
    }

    Text {
        objectName: "agentPageNote"
        visible: frame.note !== "" && !frame.busy
        anchors.centerIn: scroller
        width: Math.min(parent.width - 2 * Theme.pagePadding, 520)
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        text: frame.note
        color: Theme.textSecondary
        font.pixelSize: Theme.fontBodyLarge
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    BusyIndicator {
        objectName: "agentPageSpinner"
        anchors.centerIn: scroller
        running: visible
        visible: frame.busy
        Accessible.name: I18n.t("a11y_agents_loading")
    }

    Item {
        id: bottomSlot
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: childrenRect.height
    }
}
