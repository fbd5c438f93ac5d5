import QtQuick
import QtQuick.Controls
import Nolu

// One conversation with the peer on the profile page: a status mark, the
// title, a muted dot, the time, the preview and the unread count. A click
// or Enter opens the chat; a long press, a right-click or the Menu key
// opens its menu (pin, mute, favourite).
Item {
    id: tile
    objectName: "accountInfoSessionTile"
    required property var modelData
    property string fallbackTitle: ""
    property bool showDivider: true
    // Where the tile stands in its rounded group (radius 14): the first
    // rounds its top corners, the last its bottom ones.
    property bool firstInGroup: false
    property bool lastInGroup: false
    readonly property color fill: modelData.opened ? Qt.alpha(Theme.accent, 0.08)
                                  : hover.hovered || tap.pressed ? Theme.surfaceMuted : Theme.transparent
    readonly property string sessionId: modelData.sessionId
    readonly property string shownTitle: modelData.title !== "" ? modelData.title : fallbackTitle
    signal openRequested()
    signal menuRequested(point at)

    implicitHeight: 64
    activeFocusOnTab: true
    Accessible.role: Accessible.ListItem
    Accessible.name: shownTitle
    Accessible.description: [modelData.preview, modelData.timeLabel,
        modelData.isPinned ? I18n.t("a11y_conversation_pinned") : "",
        modelData.isMuted ? I18n.t("a11y_conversation_muted") : ""].filter(t => t !== "").join(", ")
    Accessible.onPressAction: tile.openRequested()
    Keys.onReturnPressed: tile.openRequested()
    Keys.onEnterPressed: tile.openRequested()
    Keys.onMenuPressed: tile.menuRequested(tile.mapToItem(null, tile.width / 2, tile.height / 2))
    Keys.onPressed: event => {
        if (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier)) {
            tile.menuRequested(tile.mapToItem(null, tile.width / 2, tile.height / 2))
            event.accepted = true
        }
    }

    HoverHandler { id: hover }
    TapHandler {
        id: tap
        gesturePolicy: TapHandler.ReleaseWithinBounds
        onTapped: tile.openRequested()
        onLongPressed: tile.menuRequested(tile.mapToItem(null, tile.width / 2, tile.height / 2))
    }
    TapHandler {
        acceptedButtons: Qt.RightButton
        gesturePolicy: TapHandler.ReleaseWithinBounds
        onTapped: (eventPoint, button) => tile.menuRequested(eventPoint.scenePosition)
    }
    CardRowHighlight {
        visible: tile.fill.a > 0
        cardRadius: 14
        cardEdge: 1
        roundTop: tile.firstInGroup
        roundBottom: tile.lastInGroup
        color: tile.fill
    }
    FocusRing { radius: 14 }

    Rectangle {
        id: mark
        x: Theme.spacingLarge
        anchors.verticalCenter: parent.verticalCenter
        width: 8
        height: 8
        radius: 4
        color: tile.modelData.isPinned ? Theme.accent : Theme.divider
    }
    Column {
        anchors.left: mark.right
        anchors.leftMargin: Theme.spacingMedium
        anchors.right: badge.visible ? badge.left : parent.right
        anchors.rightMargin: Theme.spacingLarge
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        Row {
            width: parent.width
            spacing: Theme.spacingXSmall
            Text {
                width: parent.width - time.implicitWidth - (mutedDot.visible ? 10 : 0) - Theme.spacingXSmall * 2
                text: tile.shownTitle
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: Theme.textPrimary
                font.pixelSize: 15
                font.weight: Font.DemiBold
                Accessible.ignored: true
            }
            Rectangle {
                id: mutedDot
                visible: tile.modelData.isMuted
                anchors.verticalCenter: parent.verticalCenter
                width: 6
                height: 6
                radius: 3
                color: Theme.info
            }
            Text {
                id: time
                anchors.verticalCenter: parent.verticalCenter
                text: tile.modelData.timeLabel
                textFormat: Text.PlainText
                color: Theme.textHint
                font.pixelSize: Theme.fontCaption
                Accessible.ignored: true
            }
        }
        Text {
            width: parent.width
            text: tile.modelData.preview
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            color: Theme.textSecondary
            font.pixelSize: Theme.fontBodySmall
            Accessible.ignored: true
        }
    }
    Rectangle {
        id: badge
        visible: tile.modelData.unreadCount > 0 && !tile.modelData.isMuted
        anchors.right: parent.right
        anchors.rightMargin: Theme.spacingLarge
        anchors.verticalCenter: parent.verticalCenter
        height: 18
        width: Math.max(height, badgeText.implicitWidth + 10)
        radius: height / 2
        color: Theme.unread
        Text {
            id: badgeText
            anchors.centerIn: parent
            text: CoreViews.countBadgeText(tile.modelData.unreadCount)
            textFormat: Text.PlainText
            color: Theme.onAccent
            font.pixelSize: Theme.fontCaption
            font.weight: Font.Bold
            Accessible.ignored: true
        }
    }
    Rectangle {
        visible: tile.showDivider
        anchors.bottom: parent.bottom
        x: 16
        width: parent.width - 32
        height: 1
        color: Theme.divider
    }
}
