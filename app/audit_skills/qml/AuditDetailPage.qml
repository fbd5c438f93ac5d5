pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Nolu
import Nolu.Conversations
import Nolu.AuditSkills

// The audit of one agent turn, opened from the message that started it:
// the agents to choose from, then the recording's summary, statistics,
// token chart, timeline of steps (paged), completeness flags and captured
// contents. Pull down, F5 or the refresh button reloads; a step opens its
// sheet.
Rectangle {
    id: page
    objectName: "auditDetailPage"
    Accessible.role: Accessible.Pane
    Accessible.name: I18n.t("chat_audit_detail_title")
    property var route: null
    property AuditDetailPageState pageState: route ? route.object("auditDetailPage") : null
    readonly property real overlayTop: topBar.height
    readonly property string body: pageState ? pageState.body : "progress"
    color: Theme.pageBackground
    Keys.onEscapePressed: Navigator.maybePopRoute(route ? route.routeId : "")
    Keys.onPressed: event => {
        if (event.key === Qt.Key_F5 && pageState) {
            pageState.refresh()
            event.accepted = true
        }
    }

    function openSheet(row) {
        if (!pageState)
            return
        const viewer = pageState.openSpanSheet(row)
        if (viewer)
            spanSheet.openWith(viewer)
    }

    Connections {
        target: page.pageState
        function onSnackNotice(text) { snack.show(text) }
        function onSpanSheetRequested(row) { page.openSheet(row) }
    }

    PageTopBar {
        id: topBar
        width: parent.width
        route: page.route
        title: I18n.t("chat_audit_detail_title")
        z: 2
        AuditStatusChip {
            objectName: "auditAppBarStatus"
            anchors.verticalCenter: parent.verticalCenter
            visible: page.pageState !== null && page.pageState.hasResult
            compact: true
            width: Math.min(implicitWidth, 140)
            tone: page.pageState ? page.pageState.statusTone : 2
            text: page.pageState ? page.pageState.statusText : ""
        }
        TitleBarButton {
            objectName: "auditRefresh"
            visible: page.body === "detail"
            iconAsset: "assets/icons/refresh.svg"
            label: I18n.t("common_refresh")
            busy: page.pageState !== null && page.pageState.loading
            onActivated: page.pageState.refresh()
        }
        Item { width: Theme.spacingXSmall; height: 1 }
    }

    BusyIndicator {
        objectName: "auditDetailLoading"
        anchors.centerIn: parent
        visible: page.body === "progress"
        running: visible
        Accessible.name: I18n.t("common_please_wait")
    }

    Column {
        objectName: "auditDetailError"
        anchors.centerIn: parent
        width: Math.min(parent.width - 2 * Theme.pagePadding, 480)
        visible: page.body === "error"
        spacing: Theme.spacingMedium
        Text {
            objectName: "auditDetailErrorText"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: page.pageState ? page.pageState.errorText : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.textPrimary
            font.pixelSize: Theme.fontBodyLarge
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
        }
        AppButton {
            objectName: "auditDetailRetry"
            anchors.horizontalCenter: parent.horizontalCenter
            text: I18n.t("common_retry")
            highlighted: true
            onClicked: page.pageState.retry()
        }
    }

    AuditTargetSelector {
        anchors.top: topBar.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        visible: page.body === "selector"
        pageState: page.pageState
    }

    ListView {
        id: detail
        objectName: "auditDetailList"
        anchors.top: topBar.bottom
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width, 1100)
        visible: page.body === "detail"
        clip: true
        model: visible && page.pageState ? page.pageState.spans : null
        activeFocusOnTab: true
        keyNavigationEnabled: true
        currentIndex: -1
        reuseItems: true
        cacheBuffer: 400
        boundsBehavior: Flickable.DragOverBounds
        ScrollBar.vertical: ScrollBar {}
        Accessible.role: Accessible.List
        Accessible.name: I18n.t("chat_audit_detail_timeline_section")
        onDragEnded: if (contentY < originY - 64 && page.pageState) page.pageState.refresh()
        // The header grows as the manifest arrives: a list the user has not
        // moved stays at its top.
        property bool pinnedTop: true
        onMovementStarted: pinnedTop = false
        onOriginYChanged: if (pinnedTop) positionViewAtBeginning()
        onVisibleChanged: if (visible) {
            pinnedTop = true
            positionViewAtBeginning()
        }
        Keys.onReturnPressed: if (currentIndex >= 0) page.openSheet(currentIndex)
        Keys.onEnterPressed: if (currentIndex >= 0) page.openSheet(currentIndex)
        Keys.onSpacePressed: if (currentIndex >= 0) page.openSheet(currentIndex)
        // Header and footer read the page's state through the list.
        readonly property AuditDetailPageState pageState: page.pageState
        header: Qt.createComponent("AuditDetailHeader.qml")
        footer: Qt.createComponent("AuditDetailFooter.qml")
        delegate: AuditSpanRow {
            width: detail.width
            current: ListView.isCurrentItem && detail.activeFocus
            onOpened: index => page.openSheet(index)
        }
    }

    AuditSpanSheet {
        id: spanSheet
        onReleased: viewer => { if (page.pageState) page.pageState.releaseSpanSheet(viewer) }
    }
    AuditSnackBar { id: snack }
}
