pragma ComponentBehavior: Bound
import QtQuick
import Nolu
import Nolu.Conversations

// One conversation of the home list: avatar with its unread badge, title
// with its markers and chips, time, preview. Every rule it shows comes from
// the row's roles and ConversationViews; the tile keeps no state.
Rectangle {
    id: tile
    objectName: "conversationTile"

    // The row's roles.
    required property string key
    required property string sessionId
    required property var sessionIds
    required property string title
    required property string preview
    required property string timeLabel
    required property int unreadCount
    required property int badgeCount
    required property string badgeText
    required property bool hasMention
    required property bool hasMutedUnread
    required property bool isMuted
    required property bool isPinned
    required property bool isFavorite
    required property int threadCount
    required property bool isVisitorGroup
    required property bool isVisitor
    required property bool isGroup
    required property color avatarColor
    required property string avatarUrl
    required property var members
    required property bool hasDraft
    required property bool isActive

    // The list's current row, drawn with a focus mark while the list has focus.
    property bool current: false
    property bool listFocused: false

    signal openRequested()
    // A long press: the menu as a sheet.
    signal menuRequested()
    // A right-click: the menu as a desktop menu at that point of the window.
    signal contextMenuRequested(point at)
    signal profileRequested()

    // The avatar alone opens the peer's or the group's profile.
    readonly property bool avatarOpensProfile: !isVisitorGroup && sessionId !== ""
    // The look's parts are bound to the properties they set (ConversationViews).
    readonly property bool tinted: ConversationViews.tileTinted(badgeCount, hasMention, unreadCount, Theme.dark)
    readonly property var chips: ConversationViews.tileChips(key, threadCount,
                                                             sessionIds ? sessionIds.length : 0, isVisitor,
                                                             hasMention, hasDraft, hasMutedUnread)

    implicitHeight: 82
    color: tinted ? Qt.alpha(Theme.mention, 0.06)
                       : hover.hovered || tap.pressed ? Theme.surfaceMuted : Theme.surface

    // Read out as one list entry: the title, then what is new.
    Accessible.role: Accessible.ListItem
    Accessible.name: tile.title !== "" ? tile.title : I18n.t("conversations_thread_untitled")
    Accessible.description: {
        const parts = []
        if (tile.badgeCount > 0)
            parts.push(I18n.t("a11y_tab_badge").arg(tile.badgeText))
        if (tile.hasMention)
            parts.push(I18n.t("conversations_mention_badge"))
        if (tile.isPinned)
            parts.push(I18n.t("a11y_conversation_pinned"))
        if (tile.isMuted)
            parts.push(I18n.t("a11y_conversation_muted"))
        if (tile.isFavorite)
            parts.push(I18n.t("a11y_conversation_favorite"))
        if (tile.hasDraft)
            parts.push(I18n.t("conversations_draft_badge"))
        if (tile.preview !== "")
            parts.push(tile.preview)
        if (tile.timeLabel !== "")
            parts.push(tile.timeLabel)
        return parts.join(", ")
    }
    Accessible.selectable: true
    Accessible.selected: tile.current
    Accessible.onPressAction: tile.openRequested()

    HoverHandler { id: hover }
    // Each takes its press for itself, so no other row sees it; the release
    // of a long press opens nothing (its menu is showing by then).
    TapHandler {
        id: tap
        property bool menuShown: false
        gesturePolicy: TapHandler.ReleaseWithinBounds
        onPressedChanged: if (pressed) menuShown = false
        onTapped: if (!menuShown) tile.openRequested()
        onLongPressed: {
            menuShown = true
            tile.menuRequested()
        }
    }
    TapHandler {
        acceptedButtons: Qt.RightButton
        gesturePolicy: TapHandler.ReleaseWithinBounds
        onTapped: (eventPoint, button) => tile.contextMenuRequested(eventPoint.scenePosition)
    }

    // The rounded marks below are square while hidden: under the software
    // renderer a rounded rectangle keeps a picture of its corners, made
    // whether it shows or not, and most tiles show none of these.
    Rectangle {
        // The keyboard's place in the list.
        anchors.fill: parent
        anchors.margins: 2
        radius: tile.current && tile.listFocused ? Theme.radiusSmall : 0
        color: Theme.transparent
        border.width: 2
        border.color: Theme.accent
        visible: tile.current && tile.listFocused
    }

    Item {
        id: avatarBox
        x: Theme.pagePadding
        anchors.verticalCenter: parent.verticalCenter
        width: 50
        height: 50

        AppAvatar {
            visible: !tile.isVisitorGroup
            size: 50
            isGroup: tile.isGroup
            name: tile.title
            colour: tile.avatarColor
            imageUrl: tile.avatarUrl
            members: tile.members ? tile.members : []
        }
        Rectangle {
            visible: tile.isVisitorGroup
            anchors.fill: parent
            radius: tile.isVisitorGroup ? width / 2 : 0
            color: Qt.alpha(Theme.accent, 0.12)
            TintedSvgIcon {
                objectName: "tileVisitorMark"
                anchors.centerIn: parent
                asset: "assets/icons/visitor.svg"
                color: Theme.accent
                opacity: 0.8
            }
        }

        // Takes the press for itself, or the row's handler would open the
        // row as well.
        TapHandler {
            enabled: tile.avatarOpensProfile
            gesturePolicy: TapHandler.ReleaseWithinBounds
            onTapped: tile.profileRequested()
        }
        HoverHandler {
            enabled: tile.avatarOpensProfile
            cursorShape: Qt.PointingHandCursor
        }

        Rectangle {
            objectName: "unreadBadge"
            visible: tile.badgeCount > 0
            height: 18
            width: Math.max(height, badgeLabel.implicitWidth + 10)
            radius: tile.badgeCount > 0 ? height / 2 : 0
            x: parent.width - width / 2 - 2
            y: -4
            color: Theme.unread
            border.color: tile.tinted ? Theme.surface : tile.color
            border.width: 2
            Text {
                id: badgeLabel
                Accessible.ignored: true
                textFormat: Text.PlainText
                anchors.centerIn: parent
                text: tile.badgeText
                color: Theme.onAccent
                font.pixelSize: Theme.fontCaption
                font.weight: Font.Bold
            }
        }
    }

    Column {
        id: lines
        anchors.left: avatarBox.right
        anchors.leftMargin: Theme.spacingMedium
        anchors.right: parent.right
        anchors.rightMargin: Theme.pagePadding
        anchors.verticalCenter: parent.verticalCenter
        spacing: Theme.spacingXSmall

        Item {
            width: parent.width
            height: Math.max(titleText.implicitHeight, 20)

            Row {
                id: titleRow
                anchors.left: parent.left
                anchors.right: timeText.left
                anchors.rightMargin: Theme.spacingSmall
                anchors.verticalCenter: parent.verticalCenter
                spacing: Theme.spacingXSmall

                // Pinned: a pin; an agent at work: a green dot; both: a green pin.
                TintedSvgIcon {
                    objectName: "tilePinnedMark"
                    visible: tile.isPinned
                    anchors.verticalCenter: parent.verticalCenter
                    width: 14
                    height: 14
                    asset: "assets/icons/pin.svg"
                    color: tile.isActive ? Theme.activity : Theme.textSecondary
                }
                Rectangle {
                    visible: tile.isActive && !tile.isPinned
                    anchors.verticalCenter: parent.verticalCenter
                    width: 8
                    height: 8
                    radius: tile.isActive && !tile.isPinned ? 4 : 0
                    color: Theme.activity
                }

                Text {
                    id: titleText
                    objectName: "tileTitle"
                    Accessible.ignored: true
                    textFormat: Text.PlainText
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, titleRow.width - chipRow.width - stateMarks.width
                                    - (tile.isPinned || tile.isActive ? 18 : 0) - 2 * titleRow.spacing)
                    text: tile.title !== "" ? tile.title : I18n.t("conversations_thread_untitled")
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: ConversationViews.tileTitleColour(tile.badgeCount, tile.hasMention, tile.unreadCount,
                                                             Theme.dark)
                    font.pixelSize: Theme.fontTitleMedium
                    font.weight: ConversationViews.tileTitleWeight(tile.badgeCount, tile.hasMention, tile.unreadCount,
                                                                   Theme.dark)
                }

                // Muted: a struck bell; favourite: a star.
                Row {
                    id: stateMarks
                    objectName: "tileStateMarks"
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 2
                    TintedSvgIcon {
                        objectName: "tileMutedMark"
                        visible: tile.isMuted
                        anchors.verticalCenter: parent.verticalCenter
                        width: 14
                        height: 14
                        asset: "assets/icons/muted.svg"
                        color: Theme.textSecondary
                    }
                    TintedSvgIcon {
                        objectName: "tileFavoriteMark"
                        visible: tile.isFavorite
                        anchors.verticalCenter: parent.verticalCenter
                        width: 14
                        height: 14
                        asset: "assets/icons/star.svg"
                        color: Theme.favorite
                    }
                }

                Row {
                    id: chipRow
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: Theme.spacingXSmall
                    Repeater {
                        model: tile.chips
                        delegate: Item {
                            id: chip
                            required property var modelData
                            readonly property bool marker: chip.modelData.kind === "mutedUnread"
                            readonly property bool mention: chip.modelData.kind === "mention"
                            anchors.verticalCenter: parent ? parent.verticalCenter : undefined
                            width: marker ? 6 : chipText.implicitWidth + 10
                            height: marker ? 6 : 18

                            Rectangle {
                                anchors.fill: parent
                                radius: chip.marker ? 3 : Theme.radiusTiny * 2
                                color: chip.marker ? Theme.unread
                                                   : chip.mention ? Qt.alpha(Theme.mention, 0.14) : Theme.surfaceSunken
                            }
                            Text {
                                id: chipText
                                visible: !chip.marker
                                Accessible.ignored: true
                                textFormat: Text.PlainText
                                anchors.centerIn: parent
                                text: chip.modelData.textKey !== "" ? I18n.t(chip.modelData.textKey)
                                                                    : chip.modelData.text
                                color: chip.mention ? Theme.mention : Theme.textSecondary
                                font.pixelSize: Theme.fontCaption
                                font.weight: Font.DemiBold
                            }
                        }
                    }
                }
            }

            Text {
                id: timeText
                objectName: "tileTime"
                Accessible.ignored: true
                textFormat: Text.PlainText
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                visible: text !== ""
                text: tile.timeLabel
                color: ConversationViews.tileTimeColour(tile.badgeCount, tile.hasMention, tile.unreadCount, Theme.dark)
                font.pixelSize: Theme.fontBodySmall
                font.weight: ConversationViews.tileTimeWeight(tile.badgeCount, tile.hasMention, tile.unreadCount,
                                                              Theme.dark)
            }
        }

        Text {
            objectName: "tilePreview"
            Accessible.ignored: true
            textFormat: Text.PlainText
            visible: text !== ""
            width: parent.width
            text: tile.preview
            elide: Text.ElideRight
            maximumLineCount: 1
            color: ConversationViews.tilePreviewColour(tile.badgeCount, tile.hasMention, tile.unreadCount, Theme.dark)
            font.pixelSize: Theme.fontBodyMedium
            font.weight: ConversationViews.tilePreviewWeight(tile.badgeCount, tile.hasMention, tile.unreadCount,
                                                             Theme.dark)
        }
    }

    Rectangle {
        // The thin divider, indented to the text.
        anchors.bottom: parent.bottom
        x: lines.x
        width: parent.width - x
        height: 1
        color: ConversationViews.tileDividerColour(tile.badgeCount, tile.hasMention, tile.unreadCount, Theme.dark)
        opacity: tile.tinted ? 0.4 : 1
    }
}
