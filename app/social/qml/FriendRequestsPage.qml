pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Nolu
import Nolu.Conversations

// "/friend-requests": every request in the friend service's order, pending
// ones with accept and reject, handled ones with their status. Reloads once
// when it opens; F5 or a pull reloads again.
Rectangle {
    id: page
    objectName: "friendRequestsPage"
    // The page holds the keyboard as it opens: a reader names it by its title.
    Accessible.role: Accessible.Pane
    Accessible.name: I18n.t("friend_requests")
    property var route: null
    readonly property var controller: route ? route.object("friendRequestsController") : null
    readonly property var rows: controller ? controller.model : null
    readonly property real overlayTop: topBar.height
    color: Theme.pageBackground
    Keys.onEscapePressed: Navigator.maybePopRoute(route ? route.routeId : "")
    Keys.onPressed: event => {
        if (event.key === Qt.Key_F5 && page.controller) {
            page.controller.reload()
            event.accepted = true
        }
    }

    PageTopBar {
        id: topBar
        width: parent.width
        route: page.route
        title: I18n.t("friend_requests")
        z: 2
        TitleBarButton {
            objectName: "friendRequestsRefresh"
            iconAsset: "assets/icons/refresh.svg"
            label: I18n.t("common_refresh")
            enabled: page.controller !== null
            busy: page.controller !== null && page.controller.loading
            onActivated: page.controller.reload()
        }
    }

    BusyIndicator {
        objectName: "friendRequestsLoading"
        anchors.centerIn: list
        visible: page.controller !== null && page.controller.loading && list.count === 0
        running: visible
        Accessible.name: I18n.t("common_loading")
    }
    Column {
        objectName: "friendRequestsEmpty"
        anchors.horizontalCenter: parent.horizontalCenter
        y: topBar.height + Math.max(80, (page.height - topBar.height) * 0.25)
        visible: page.controller !== null && !page.controller.loading && list.count === 0
        spacing: 10
        TintedSvgIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 44
            height: 44
            asset: "assets/icons/person_add.svg"
            color: Theme.textHint
            opacity: 0.45
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(page.width - 2 * Theme.pagePadding, 360)
            horizontalAlignment: Text.AlignHCenter
            text: I18n.t("friend_requests_empty")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            color: Theme.textSecondary
            font.pixelSize: Theme.fontBodyLarge
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    ListView {
        id: list
        objectName: "friendRequestsList"
        anchors.top: topBar.bottom
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width, 760)
        topMargin: Theme.spacingMedium
        bottomMargin: Theme.spacingLarge
        spacing: 10
        clip: true
        model: page.rows
        activeFocusOnTab: true
        keyNavigationEnabled: true
        boundsBehavior: Flickable.DragOverBounds
        Accessible.role: Accessible.List
        Accessible.name: I18n.t("friend_requests")
        Component.onCompleted: forceActiveFocus()
        property bool pulled: false
        onContentYChanged: if (dragging && contentY < originY - 72) pulled = true
        onDraggingChanged: if (!dragging && pulled) {
            pulled = false
            if (page.controller) page.controller.reload()
        }
        delegate: FriendRequestRow {
            width: list.width - 2 * Theme.pagePadding
            x: Theme.pagePadding
            current: ListView.isCurrentItem && list.activeFocus
            onAcceptRequested: if (page.controller) page.controller.accept(requestId)
            onRejectRequested: if (page.controller) page.controller.reject(requestId)
        }
        Keys.onReturnPressed: {
            const row = currentItem as FriendRequestRow
            if (row)
                row.acceptFromKeyboard()
        }
        ScrollBar.vertical: ScrollBar { Accessible.name: I18n.t("friend_requests") }
    }
}
