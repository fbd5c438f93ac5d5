import QtQuick
import QtQuick.Controls
import Nolu
import Nolu.Settings

// The frame of a settings page: a title bar with the back button (the
// route's own close, like Escape and Alt+Left) over a scrolling column that
// is centred and at most 720 wide on wide windows.
Rectangle {
    id: frame
    property var route: null
    property string title: ""
    // The page holds the keyboard as it opens: a reader names it by its title.
    Accessible.role: Accessible.Pane
    Accessible.name: title
    property bool busy: false
    default property alias content: column.data
    readonly property real contentWidth: column.width
    readonly property real overlayTop: bar.height
    property alias flickable: scroller
    // Pulling the list down past its top asks for a reload (and F5 does).
    property bool pullToRefresh: false
    signal refreshRequested()
    color: Theme.pageBackground
    focus: true

    function goBack() {
        Navigator.maybePopRoute(frame.route ? frame.route.routeId : "")
    }

    Keys.onEscapePressed: goBack()
    Keys.onReleased: event => {
        if (event.key === Qt.Key_F5 && frame.pullToRefresh) {
            frame.refreshRequested()
            event.accepted = true
        }
    }
    Keys.onPressed: event => {
        if (event.key === Qt.Key_Left && (event.modifiers & Qt.AltModifier)) {
            goBack()
            event.accepted = true
        }
    }

    Rectangle {
        id: bar
        width: parent.width
        height: Theme.appBarHeight
        color: Theme.surface
        z: 2

        Item {
            id: back
            objectName: "settingsBackButton"
            width: 40
            height: 40
            anchors.left: parent.left
            // As the other top bars' edge buttons: its focus ring stays
            // clear of the window's edge.
            anchors.leftMargin: Theme.spacingSmall
            anchors.verticalCenter: parent.verticalCenter
            visible: Navigator !== null && Navigator.canPop === true
            activeFocusOnTab: true
            Accessible.role: Accessible.Button
            Accessible.name: I18n.t("a11y_back")
            Accessible.onPressAction: frame.goBack()
            Keys.onReturnPressed: frame.goBack()
            Keys.onSpacePressed: frame.goBack()
            TintedSvgIcon {
                anchors.centerIn: parent
                asset: "assets/icons/chevron_left.svg"
                color: Theme.textPrimary
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: frame.goBack()
            }
            ToolTip.visible: backHover.hovered
            ToolTip.text: I18n.t("a11y_back")
            HoverHandler { id: backHover }
            // On the button's own edge: around it, the ring would touch the
            // window's top edge in a bar barely taller than the button.
            FocusRing { anchors.margins: 0 }
        }
        Text {
            anchors.left: back.visible ? back.right : parent.left
            anchors.leftMargin: back.visible ? Theme.spacingXSmall : Theme.pagePadding
            anchors.right: parent.right
            anchors.rightMargin: Theme.pagePadding
            anchors.verticalCenter: parent.verticalCenter
            text: frame.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: Theme.textPrimary
            font.pixelSize: Theme.fontTitleLarge
            font.weight: Font.DemiBold
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: Theme.border }
    }

    Flickable {
        id: scroller
        objectName: "settingsScroller"
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        contentWidth: width
        contentHeight: column.height + 2 * Theme.spacingMedium
        clip: true
        boundsBehavior: frame.pullToRefresh ? Flickable.DragOverBounds : Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { Accessible.name: frame.title }
        onDragEnded: if (frame.pullToRefresh && contentY < -64) frame.refreshRequested()

        Column {
            id: column
            width: Math.min(scroller.width - 2 * Theme.pagePadding, 720)
            x: (scroller.width - width) / 2
            y: Theme.spacingMedium
            spacing: Theme.spacingSmall
        }
    }

    // Keeps the focused control in view while Tab walks the page.
    Connections {
        target: frame.Window.window
        ignoreUnknownSignals: true
        function onActiveFocusItemChanged() {
            const item = frame.Window.activeFocusItem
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

    SettingsSpinner {
        anchors.centerIn: parent
        visible: frame.busy
        size: 36
    }
}
