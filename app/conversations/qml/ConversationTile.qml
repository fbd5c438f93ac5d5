pragma ComponentBehavior: Bound
import QtQuick
import Nolu
import Nolu.Conversations

// One conversation of the home list, the list's delegate: avatar with its
// unread badge, title with its markers and chips, time, preview, drawn
// moved while its row slides to a new place. Every rule it shows comes from
// the row's roles and ConversationViews; the tile keeps no state. The roles
// are the delegate's own required properties, which the list sets and
// updates itself: no binding per role.
AnimatedMoveItem {
    id: row

    // The row's roles.
    required property int index
    required key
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
    required property bool hasVoiceCall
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
    // The tile's own colour, which the badge's ring takes.
    readonly property alias faceColor: tile.color
    readonly property var chips: ConversationViews.tileChips(key, threadCount,
                                                             sessionIds ? sessionIds.length : 0, isVisitor,
                                                             hasMention, hasDraft, hasMutedUnread)

    objectName: "conversationTile"
    implicitHeight: 82

    // Read out as one list entry: the title, then what is new.
    Accessible.role: Accessible.ListItem
    Accessible.name: row.title !== "" ? row.title : I18n.t("conversations_thread_untitled")
    Accessible.description: {
        const parts = []
        if (row.badgeCount > 0)
            parts.push(I18n.t("a11y_tab_badge").arg(row.badgeText))
        if (row.hasMention)
            parts.push(I18n.t("conversations_mention_badge"))
        if (row.isPinned)
            parts.push(I18n.t("a11y_conversation_pinned"))
        if (row.isMuted)
            parts.push(I18n.t("a11y_conversation_muted"))
        if (row.isFavorite)
            parts.push(I18n.t("a11y_conversation_favorite"))
        if (row.hasDraft)
            parts.push(I18n.t("conversations_draft_badge"))
        if (row.hasVoiceCall)
            parts.push(I18n.t("call_ai_voice_active"))
        if (row.preview !== "")
            parts.push(row.preview)
        if (row.timeLabel !== "")
            parts.push(row.timeLabel)
        return parts.join(", ")
    }
    Accessible.selectable: true
    Accessible.selected: row.current
    Accessible.onPressAction: row.openRequested()

    HoverHandler { id: hover }
    // Each takes its press for itself, so no other row sees it; the release
    // of a long press opens nothing (its menu is showing by then).
    TapHandler {
        id: tap
        property bool menuShown: false
        gesturePolicy: TapHandler.ReleaseWithinBounds
        onPressedChanged: if (pressed) menuShown = false
        onTapped: if (!menuShown) row.openRequested()
        onLongPressed: {
            menuShown = true
            row.menuRequested()
        }
    }
    TapHandler {
        acceptedButtons: Qt.RightButton
        gesturePolicy: TapHandler.ReleaseWithinBounds
        onTapped: (eventPoint, button) => row.contextMenuRequested(eventPoint.scenePosition)
    }

    Rectangle {
        id: tile
        anchors.fill: parent
        color: row.tinted ? Qt.alpha(Theme.mention, 0.06)
                           : hover.hovered || tap.pressed ? Theme.surfaceMuted : Theme.surface

        // Parts most tiles never show are made only while they show, each
        // from a file of its own bound to the row.
        ChatRowPart {
            when: row.current && row.listFocused
            source: "ConversationTileFocusRing.qml"
        }

        Item {
            id: avatarBox
            x: Theme.pagePadding
            anchors.verticalCenter: parent.verticalCenter
            width: 50
            height: 50

            AppAvatar {
                visible: !row.isVisitorGroup
                size: 50
                isGroup: row.isGroup
                name: row.title
                colour: row.avatarColor
                imageUrl: row.avatarUrl
                members: row.members ? row.members : []
            }
            ChatRowPart {
                when: row.isVisitorGroup
                source: "ConversationTileVisitorMark.qml"
            }

            // Takes the press for itself, or the row's handler would open the
            // row as well.
            TapHandler {
                enabled: row.avatarOpensProfile
                gesturePolicy: TapHandler.ReleaseWithinBounds
                onTapped: row.profileRequested()
            }
            HoverHandler {
                enabled: row.avatarOpensProfile
                cursorShape: Qt.PointingHandCursor
            }

            ChatRowPart {
                when: row.badgeCount > 0
                source: "ConversationTileBadge.qml"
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
                    ChatRowPart {
                        id: pinnedMark
                        when: row.isPinned
                        source: "ConversationTilePinnedMark.qml"
                    }
                    ChatRowPart {
                        id: activeDot
                        when: row.isActive && !row.isPinned
                        source: "ConversationTileActiveDot.qml"
                    }

                    Text {
                        id: titleText
                        objectName: "tileTitle"
                        Accessible.ignored: true
                        textFormat: Text.PlainText
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.min(implicitWidth, titleRow.width - (chipRow.item ? chipRow.item.width : 0)
                                        - stateMarks.width
                                        - (pinnedMark.item ? pinnedMark.item.width + titleRow.spacing : 0)
                                        - (activeDot.item ? activeDot.item.width + titleRow.spacing : 0)
                                        - 2 * titleRow.spacing)
                        text: row.title !== "" ? row.title : I18n.t("conversations_thread_untitled")
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        color: ConversationViews.tileTitleColour(row.badgeCount, row.hasMention, row.unreadCount,
                                                                 Theme.dark)
                        font.pixelSize: Theme.fontTitleMedium
                        font.weight: ConversationViews.tileTitleWeight(row.badgeCount, row.hasMention, row.unreadCount,
                                                                       Theme.dark)
                    }

                    // Muted: a struck bell; favourite: a star.
                    Row {
                        id: stateMarks
                        objectName: "tileStateMarks"
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 2
                        ChatRowPart {
                            when: row.isMuted
                            source: "ConversationTileMutedMark.qml"
                        }
                        ChatRowPart {
                            when: row.isFavorite
                            source: "ConversationTileFavoriteMark.qml"
                        }
                    }

                    ChatRowPart {
                        id: chipRow
                        when: row.chips.length > 0
                        source: "ConversationTileChips.qml"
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
                    text: row.timeLabel
                    color: ConversationViews.tileTimeColour(row.badgeCount, row.hasMention, row.unreadCount, Theme.dark)
                    font.pixelSize: Theme.fontBodySmall
                    font.weight: ConversationViews.tileTimeWeight(row.badgeCount, row.hasMention, row.unreadCount,
                                                                  Theme.dark)
                }
            }

            // The preview line, ending with the mark of an agent on a call
            // for the user in one of the row's sessions. Shown by the row's
            // roles: a hidden line's parts read as hidden too, so the line
            // would never come back by asking them.
            Item {
                width: parent.width
                height: Math.max(row.preview !== "" ? previewText.implicitHeight : 0,
                                 row.hasVoiceCall ? voiceBadge.implicitHeight : 0)
                visible: row.preview !== "" || row.hasVoiceCall
            Text {
                id: previewText
                objectName: "tilePreview"
                Accessible.ignored: true
                textFormat: Text.PlainText
                visible: row.preview !== ""
                width: parent.width - (row.hasVoiceCall ? voiceBadge.implicitWidth + 6 : 0)
                text: row.preview
                elide: Text.ElideRight
                maximumLineCount: 1
                color: ConversationViews.tilePreviewColour(row.badgeCount, row.hasMention, row.unreadCount, Theme.dark)
                font.pixelSize: Theme.fontBodyMedium
                font.weight: ConversationViews.tilePreviewWeight(row.badgeCount, row.hasMention, row.unreadCount,
                                                                 Theme.dark)
            }
            Row {
                id: voiceBadge
                objectName: "tileVoiceBadge"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                visible: row.hasVoiceCall
                spacing: 3
                TintedSvgIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    asset: "assets/icons/call.svg"
                    width: 13
                    height: 13
                    color: Theme.voiceDelegate
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    textFormat: Text.PlainText
                    text: I18n.t("call_ai_voice_active")
                    color: Theme.voiceDelegate
                    font.pixelSize: Theme.fontBodySmall
                }
            }
            }
        }

        Rectangle {
            // The thin divider, indented to the text.
            anchors.bottom: parent.bottom
            x: lines.x
            width: parent.width - x
            height: 1
            color: ConversationViews.tileDividerColour(row.badgeCount, row.hasMention, row.unreadCount, Theme.dark)
            opacity: row.tinted ? 0.4 : 1
        }
    }
}
