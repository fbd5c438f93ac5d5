pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Nolu
import Nolu.Conversations

// The sessions of one conversation entry, when a tap cannot tell which one
// to open: a sheet from the bottom with the entry's name and count, and one
// tile per session (pinned and muted markers, time, unread pill). A tap
// opens that session; a long press its menu as a sheet, a right-click, the
// Menu key or Shift+F10 as a desktop menu.
AppPopup {
    id: sheet
    objectName: "conversationThreadSheet"
    // Screen readers announce the popup by this name.
    Component.onCompleted: contentItem.parent.Accessible.name = Qt.binding(() => sheet.visitorRow ? I18n.t("conversations_customer_service_title") : sheet.rowTitle)
    property string rowKey: ""
    property string rowTitle: ""
    property bool visitorRow: false
    property var sessions: []
    // The entry's look (from its row): the header's avatar.
    property color avatarColor: Theme.accent
    property string avatarUrl: ""
    property bool isGroup: false
    // Whether the header offers a new session with the entry's peer.
    property bool canStartNew: false
    signal sessionChosen(string rowKey, string sessionId)
    signal profileRequested(string rowKey)
    signal newSessionRequested(string rowKey)
    // at: where a desktop menu opens (window coordinates); none: a sheet.
    signal menuRequested(var session, var at)

    function openWith(key, title, list, row, canStart) {
        rowKey = key
        rowTitle = title
        avatarColor = row && row.avatarColor !== undefined ? row.avatarColor : Theme.accent
        avatarUrl = row && row.avatarUrl !== undefined ? row.avatarUrl : ""
        isGroup = row !== undefined && row !== null && row.isGroup === true
        canStartNew = canStart === true
        visitorRow = ConversationViews.isVisitorRow(key)
        sessions = list
        open()
    }

    parent: Overlay.overlay
    modal: true
    dim: true
    focus: true
    padding: 0
    width: Math.min(parent ? parent.width : 480, 560)
    x: parent ? (parent.width - width) / 2 : 0
    // A bottom sheet below Theme.desktopFormMinWidth, else a dialog in the middle.
    y: parent ? (desktopForm ? Math.round((parent.height - height) / 2) : parent.height - height) : 0
    height: Math.min(body.implicitHeight, parent ? parent.height * 0.8 : body.implicitHeight)
    onOpened: threads.forceActiveFocus()

    background: Rectangle {
        color: Theme.surface
        radius: Theme.radiusSheet
        Rectangle {
            visible: !sheet.desktopForm
            anchors.bottom: parent.bottom
            width: parent.width
            height: parent.radius
            color: parent.color
        }
    }

    Column {
        id: body
        width: parent.width
        topPadding: Theme.spacingSmall
        bottomPadding: Theme.spacingSmall

        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 36
            height: 4
            radius: 2
            color: Theme.handle
        }

        // The entry: avatar and name open the profile; then the count and,
        // with a person or an agent, a new session.
        Item {
            width: body.width
            height: 48

            Item {
                id: who
                objectName: "threadSheetProfile"
                readonly property bool opensProfile: !sheet.visitorRow && sheet.rowKey !== ""
                x: Theme.pagePadding - 4
                anchors.verticalCenter: parent.verticalCenter
                height: 40
                width: Math.min(whoRow.implicitWidth + 8,
                                parent.width - countText.implicitWidth - newSession.width - 4 * Theme.pagePadding)
                activeFocusOnTab: opensProfile
                Accessible.role: opensProfile ? Accessible.Button : Accessible.Heading
                Accessible.name: opensProfile ? I18n.t("a11y_conversation_profile").arg(titleText.text) : titleText.text
                Accessible.focusable: opensProfile
                Accessible.onPressAction: if (opensProfile) sheet.askProfile()
                Keys.onReturnPressed: if (opensProfile) sheet.askProfile()
                Keys.onSpacePressed: if (opensProfile) sheet.askProfile()

                Rectangle {
                    anchors.fill: parent
                    radius: Theme.radiusSmall
                    color: whoHover.hovered && who.opensProfile ? Theme.surfaceMuted : Theme.transparent
                    border.width: who.activeFocus ? 2 : 0
                    border.color: Theme.accent
                }
                Row {
                    id: whoRow
                    x: 4
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: Theme.spacingSmall
                    AppAvatar {
                        visible: !sheet.visitorRow
                        anchors.verticalCenter: parent.verticalCenter
                        size: 28
                        isGroup: sheet.isGroup
                        name: sheet.rowTitle
                        colour: sheet.avatarColor
                        imageUrl: sheet.avatarUrl
                        members: []
                    }
                    Rectangle {
                        visible: sheet.visitorRow
                        anchors.verticalCenter: parent.verticalCenter
                        width: 28
                        height: 28
                        radius: 14
                        color: Qt.alpha(Theme.accent, 0.12)
                        TintedSvgIcon {
                            anchors.centerIn: parent
                            width: 16
                            height: 16
                            asset: "assets/icons/visitor.svg"
                            color: Theme.accent
                            opacity: 0.8
                        }
                    }
                    Text {
                        id: titleText
                        objectName: "threadSheetTitle"
                        textFormat: Text.PlainText
                        Accessible.ignored: true
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.min(implicitWidth, who.parent.width - countText.implicitWidth - newSession.width
                                        - 4 * Theme.pagePadding - 40)
                        text: sheet.visitorRow ? I18n.t("conversations_customer_service_title") : sheet.rowTitle
                        elide: Text.ElideRight
                        color: Theme.textPrimary
                        font.pixelSize: Theme.fontTitleMedium
                        font.weight: Font.DemiBold
                    }
                }
                HoverHandler {
                    id: whoHover
                    enabled: who.opensProfile
                    cursorShape: Qt.PointingHandCursor
                }
                TapHandler {
                    enabled: who.opensProfile
                    gesturePolicy: TapHandler.ReleaseWithinBounds
                    onTapped: sheet.askProfile()
                }
            }
            Text {
                id: countText
                textFormat: Text.PlainText
                anchors.right: newSession.visible ? newSession.left : parent.right
                anchors.rightMargin: newSession.visible ? Theme.spacingSmall : Theme.pagePadding
                anchors.verticalCenter: parent.verticalCenter
                text: {
                    I18n.t("conversations_thread_count")
                    return ConversationViews.threadCountLabel(sheet.sessions.length)
                }
                color: Theme.textSecondary
                font.pixelSize: Theme.fontBodySmall
            }
            // A plain item taking its press itself, like the row tiles, so a
            // click reaches it whatever opened the sheet.
            Item {
                id: newSession
                objectName: "threadSheetNewSession"
                visible: sheet.canStartNew
                width: visible ? newRow.implicitWidth + 2 * Theme.spacingSmall : 0
                height: 32
                anchors.right: parent.right
                anchors.rightMargin: Theme.pagePadding
                anchors.verticalCenter: parent.verticalCenter
                activeFocusOnTab: visible
                Accessible.role: Accessible.Button
                Accessible.name: newLabel.text
                Accessible.focusable: true
                Accessible.onPressAction: start()
                Keys.onReturnPressed: start()
                Keys.onSpacePressed: start()

                function start() {
                    const key = sheet.rowKey
                    sheet.close()
                    sheet.newSessionRequested(key)
                }

                Rectangle {
                    anchors.fill: parent
                    radius: Theme.radiusSmall
                    color: newHover.hovered || newTap.pressed ? Theme.surfaceMuted : Theme.transparent
                    border.width: newSession.activeFocus ? 2 : 0
                    border.color: Theme.accent
                }
                Row {
                    id: newRow
                    anchors.centerIn: parent
                    spacing: Theme.spacingXSmall
                    TintedSvgIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 16
                        height: 16
                        asset: "assets/icons/add.svg"
                        color: Theme.accent
                    }
                    Text {
                        id: newLabel
                        Accessible.ignored: true
                        textFormat: Text.PlainText
                        anchors.verticalCenter: parent.verticalCenter
                        text: I18n.t("conversations_new_session")
                        color: Theme.accent
                        font.pixelSize: Theme.fontBodySmall
                        font.weight: Font.DemiBold
                    }
                }
                HoverHandler { id: newHover; cursorShape: Qt.PointingHandCursor }
                TapHandler {
                    id: newTap
                    gesturePolicy: TapHandler.ReleaseWithinBounds
                    onTapped: newSession.start()
                }
            }
        }

        ListView {
            id: threads
            objectName: "threadList"
            width: body.width
            height: Math.min(contentHeight, 420)
            clip: true
            model: sheet.sessions
            keyNavigationEnabled: true
            currentIndex: 0
            boundsBehavior: Flickable.StopAtBounds
            Accessible.role: Accessible.List
            Accessible.name: sheet.rowTitle
            Keys.onReturnPressed: threads.openCurrent()
            Keys.onEnterPressed: threads.openCurrent()
            Keys.onSpacePressed: threads.openCurrent()
            Keys.onMenuPressed: threads.menuOfCurrent()
            Keys.onPressed: event => {
                if (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier)) {
                    threads.menuOfCurrent()
                    event.accepted = true
                }
            }
            function openCurrent() {
                if (currentIndex >= 0 && currentIndex < sheet.sessions.length)
                    sheet.choose(sheet.sessions[currentIndex].sessionId)
            }
            function menuOfCurrent() {
                if (currentIndex >= 0 && currentIndex < sheet.sessions.length && currentItem)
                    sheet.menuRequested(sheet.sessions[currentIndex],
                                        currentItem.mapToItem(null, Theme.pagePadding * 3, currentItem.height / 2))
            }

            delegate: Rectangle {
                id: thread
                required property var modelData
                required property int index
                objectName: "threadTile"
                readonly property bool showPreview: modelData.preview !== "" && modelData.preview !== modelData.title
                width: threads.width
                height: showPreview ? 60 : 44
                color: threadHover.hovered || threads.currentIndex === index && threads.activeFocus
                       ? Theme.surfaceMuted : Theme.transparent
                Accessible.role: Accessible.ListItem
                Accessible.name: thread.modelData.title !== "" ? thread.modelData.title
                                                               : I18n.t("conversations_thread_untitled")
                Accessible.description: thread.showPreview ? thread.modelData.preview : ""
                Accessible.onPressAction: sheet.choose(thread.modelData.sessionId)

                Row {
                    id: titleLine
                    x: Theme.pagePadding
                    y: thread.showPreview ? 10 : (thread.height - height) / 2
                    width: pill.visible ? pill.x - x - Theme.spacingSmall : parent.width - x - Theme.pagePadding
                    spacing: Theme.spacingXSmall

                    TintedSvgIcon {
                        visible: thread.modelData.isPinned === true
                        anchors.verticalCenter: parent.verticalCenter
                        width: 13
                        height: 13
                        asset: "assets/icons/pin.svg"
                        color: Theme.textSecondary
                    }
                    Text {
                        Accessible.ignored: true
                        textFormat: Text.PlainText
                        width: Math.min(implicitWidth, titleLine.width - timeLabel.implicitWidth - 40)
                        text: thread.modelData.title !== "" ? thread.modelData.title
                                                            : I18n.t("conversations_thread_untitled")
                        elide: Text.ElideRight
                        color: Theme.textPrimary
                        font.pixelSize: Theme.fontBodyLarge
                        font.weight: Font.DemiBold
                    }
                    Rectangle {
                        visible: thread.modelData.isMuted === true
                        anchors.verticalCenter: parent.verticalCenter
                        width: 6
                        height: 6
                        radius: 3
                        color: Theme.unread
                    }
                    Text {
                        id: timeLabel
                        Accessible.ignored: true
                        textFormat: Text.PlainText
                        anchors.verticalCenter: parent.verticalCenter
                        text: thread.modelData.timeLabel
                        color: Theme.textSecondary
                        font.pixelSize: Theme.fontBodySmall
                    }
                }
                Text {
                    Accessible.ignored: true
                    textFormat: Text.PlainText
                    visible: thread.showPreview
                    x: Theme.pagePadding
                    anchors.top: titleLine.bottom
                    anchors.topMargin: 2
                    width: titleLine.width
                    text: thread.modelData.preview
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: Theme.textSecondary
                    font.pixelSize: Theme.fontBodyMedium
                }
                Rectangle {
                    id: pill
                    readonly property string text: thread.modelData.isMuted === true ? ""
                                                   : CoreViews.countBadgeText(thread.modelData.unreadCount)
                    visible: text !== ""
                    anchors.right: parent.right
                    anchors.rightMargin: Theme.pagePadding
                    anchors.verticalCenter: parent.verticalCenter
                    height: 18
                    width: Math.max(height, pillText.implicitWidth + 10)
                    radius: height / 2
                    color: Theme.unread
                    Text {
                        id: pillText
                        Accessible.ignored: true
                        textFormat: Text.PlainText
                        anchors.centerIn: parent
                        text: pill.text
                        color: Theme.onAccent
                        font.pixelSize: Theme.fontCaption
                        font.weight: Font.Bold
                    }
                }
                HoverHandler { id: threadHover }
                // Each takes its press for itself, so the list under the sheet
                // never sees it; the release of a long press opens nothing.
                TapHandler {
                    property bool menuShown: false
                    gesturePolicy: TapHandler.ReleaseWithinBounds
                    onPressedChanged: if (pressed) menuShown = false
                    onTapped: if (!menuShown) sheet.choose(thread.modelData.sessionId)
                    onLongPressed: {
                        menuShown = true
                        sheet.menuRequested(thread.modelData, null)
                    }
                }
                TapHandler {
                    acceptedButtons: Qt.RightButton
                    gesturePolicy: TapHandler.ReleaseWithinBounds
                    onTapped: (eventPoint, button) => {
                        threads.currentIndex = thread.index
                        sheet.menuRequested(thread.modelData, eventPoint.scenePosition)
                    }
                }
            }
        }
    }

    function askProfile() {
        const key = rowKey
        close()
        profileRequested(key)
    }

    function choose(sessionId) {
        const key = rowKey
        close()
        sessionChosen(key, sessionId)
    }
}
