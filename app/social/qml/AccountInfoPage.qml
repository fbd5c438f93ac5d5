pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Nolu
import Nolu.Conversations

// "/account-info": a person's, an agent's or the user's own profile: the
// header card, its one action, the more-menu, and the conversations with
// the peer with their search. Every rule of who sees what is the
// controller's; the page lays out and binds.
Rectangle {
    id: page
    objectName: "accountInfoPage"
    // The page holds the keyboard as it opens: a reader names it by its title.
    Accessible.role: Accessible.Pane
    Accessible.name: I18n.t("account_info_title")
    property var route: null
    readonly property var controller: route ? route.object("accountInfoController") : null
    readonly property real overlayTop: topBar.height
    color: Theme.pageBackground
    Keys.onEscapePressed: Navigator.maybePopRoute(route ? route.routeId : "")

    Rectangle {
        id: topBar
        width: parent.width
        height: Theme.appBarHeight
        color: Theme.surface
        z: 2
        TitleBarButton {
            id: back
            objectName: "pageBackButton"
            anchors.left: parent.left
            // As the bar's right edge: the focus ring stays clear of the window's edge.
            anchors.leftMargin: Theme.spacingSmall
            anchors.verticalCenter: parent.verticalCenter
            visible: Navigator !== null && Navigator.canPop === true
            iconAsset: "assets/icons/chevron_left.svg"
            label: I18n.t("a11y_back")
            onActivated: Navigator.maybePopRoute(page.route ? page.route.routeId : "")
        }
        // The title cross-fades to the peer's name once the header card has
        // scrolled away.
        Item {
            anchors.left: back.right
            anchors.leftMargin: Theme.spacingXSmall
            anchors.right: moreButton.left
            anchors.verticalCenter: parent.verticalCenter
            height: parent.height
            Text {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width
                text: I18n.t("account_info_title")
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 18
                font.weight: Font.DemiBold
                color: Theme.textPrimary
                opacity: page.controller && page.controller.compactHeader ? 0 : 1
                Behavior on opacity { NumberAnimation { duration: 200 } }
                Accessible.role: Accessible.Heading
                Accessible.name: text
                Accessible.ignored: opacity === 0
            }
            Text {
                objectName: "accountInfoCompactTitle"
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width
                text: page.controller ? page.controller.displayTitle : ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 18
                font.weight: Font.DemiBold
                color: Theme.textPrimary
                opacity: page.controller && page.controller.compactHeader ? 1 : 0
                Behavior on opacity { NumberAnimation { duration: 200 } }
                Accessible.ignored: opacity === 0
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
        }
        TitleBarButton {
            id: moreButton
            objectName: "accountInfoMore"
            anchors.right: parent.right
            anchors.rightMargin: Theme.spacingSmall
            anchors.verticalCenter: parent.verticalCenter
            visible: page.controller !== null && page.controller.menuEntries.length > 0
            iconAsset: "assets/icons/more.svg"
            label: I18n.t("a11y_more_actions")
            onActivated: moreMenu.popup(moreButton, 0, moreButton.height)
        }
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: Theme.border }
    }

    AppMenu {
        id: moreMenu
        objectName: "accountInfoMoreMenu"
        Component.onCompleted: contentItem.parent.Accessible.name = Qt.binding(() => I18n.t("a11y_more_actions"))
        Repeater {
            model: page.controller ? page.controller.menuEntries : []
            delegate: AppMenuItem {
                id: menuItem
                required property var modelData
                objectName: "accountInfoMenu_" + modelData.action
                text: I18n.t(modelData.textKey)
                Accessible.name: text
                enabled: page.controller !== null && !page.controller.busy
                Material.foreground: modelData.destructive ? Theme.error : Theme.textPrimary
                onTriggered: page.controller.onMenuAction(menuItem.modelData.action)
            }
        }
    }

    Flickable {
        id: scroller
        objectName: "accountInfoScroll"
        anchors.top: topBar.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        contentWidth: width
        contentHeight: column.implicitHeight + 24
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        onContentYChanged: if (page.controller) page.controller.onScroll(contentY)
        ScrollBar.vertical: ScrollBar { Accessible.name: I18n.t("account_info_title") }

        Column {
            id: column
            x: (scroller.width - width) / 2
            y: Theme.spacingLarge
            width: Math.min(scroller.width - 2 * Theme.pagePadding, 760)
            spacing: 18

            AccountInfoHeaderCard {
                width: column.width
                controller: page.controller
                // The title turns compact once this card has scrolled away.
                onHeightChanged: if (page.controller) page.controller.onHeaderMeasured(height)
                Component.onCompleted: if (page.controller) page.controller.onHeaderMeasured(height)
            }

            // The conversations with the peer.
            Column {
                visible: page.controller !== null && page.controller.bodyKind === "history"
                width: column.width
                spacing: 10
                Row {
                    width: parent.width
                    spacing: 10
                    Text {
                        objectName: "accountInfoHistoryCount"
                        width: (parent.width - 10) / 2
                        anchors.verticalCenter: parent.verticalCenter
                        text: page.controller ? I18n.plural("account_info_history_count", page.controller.historyCount).arg(page.controller.historyCount) : ""
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: Theme.textSecondary
                        font.pixelSize: Theme.fontBodyMedium
                        font.weight: Font.DemiBold
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    Rectangle {
                        width: (parent.width - 10) / 2
                        height: 38
                        radius: Theme.radiusMedium
                        color: Theme.surface
                        border.width: 1
                        border.color: historySearch.activeFocus ? Theme.accent : Theme.border
                        TintedSvgIcon {
                            id: historyIcon
                            anchors.left: parent.left
                            anchors.leftMargin: Theme.spacingSmall
                            anchors.verticalCenter: parent.verticalCenter
                            width: 16
                            height: 16
                            asset: "assets/icons/search.svg"
                            color: Theme.textHint
                        }
                        TextField {
                            id: historySearch
                            objectName: "accountInfoHistorySearch"
                            anchors.left: historyIcon.right
                            anchors.right: historyClear.visible ? historyClear.left : parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            background: null
                            placeholderText: I18n.t("account_info_history_search_hint")
                            Accessible.name: I18n.t("account_info_history_search_hint")
                            selectByMouse: true
                            font.pixelSize: Theme.fontBodyMedium
                            text: page.controller ? page.controller.searchText : ""
                            onTextEdited: if (page.controller) page.controller.searchText = text
                        }
                        RowIconButton {
                            id: historyClear
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            visible: historySearch.text !== ""
                            iconAsset: "assets/icons/close.svg"
                            label: I18n.t("a11y_clear_search")
                            // It hides with the text: the field takes the keyboard back.
                            onActivated: {
                                if (page.controller)
                                    page.controller.searchText = ""
                                historySearch.forceActiveFocus()
                            }
                        }
                    }
                }
                Rectangle {
                    objectName: "accountInfoHistoryEmpty"
                    visible: history.count === 0
                    width: parent.width
                    height: 72
                    radius: 14
                    color: Theme.surface
                    border.width: 1
                    border.color: Theme.border
                    Text {
                        anchors.centerIn: parent
                        width: parent.width - 32
                        horizontalAlignment: Text.AlignHCenter
                        text: historySearch.text.trim() !== "" ? I18n.t("account_info_history_search_empty")
                                                               : I18n.t("account_info_history_empty")
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: Theme.textSecondary
                        font.pixelSize: Theme.fontBodyMedium
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }
                Rectangle {
                    visible: history.count > 0
                    width: parent.width
                    height: historyColumn.implicitHeight
                    radius: 14
                    color: Theme.surface
                    border.width: 1
                    border.color: Theme.border
                    clip: true
                    Column {
                        id: historyColumn
                        width: parent.width
                        Accessible.role: Accessible.List
                        Accessible.name: I18n.plural("account_info_history_count", history.count).arg(history.count)
                        Repeater {
                            id: history
                            model: page.controller ? page.controller.historyRows : []
                            delegate: AccountInfoSessionTile {
                                required property int index
                                width: historyColumn.width
                                fallbackTitle: page.controller ? page.controller.displayTitle : ""
                                showDivider: index < history.count - 1
                                firstInGroup: index === 0
                                lastInGroup: index === history.count - 1
                                onOpenRequested: page.controller.openHistorySession(sessionId)
                                onMenuRequested: at => {
                                    sessionMenu.at = at
                                    page.controller.requestSessionMenu(sessionId)
                                }
                            }
                        }
                    }
                }
            }

            Rectangle {
                objectName: "accountInfoNotFriend"
                visible: page.controller !== null && page.controller.bodyKind === "notFriend"
                width: column.width
                height: notFriendText.implicitHeight + 36
                radius: 14
                color: Theme.surface
                border.width: 1
                border.color: Theme.border
                Text {
                    id: notFriendText
                    anchors.centerIn: parent
                    width: parent.width - 32
                    horizontalAlignment: Text.AlignHCenter
                    text: I18n.t("account_info_not_friend_hint")
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Theme.textSecondary
                    font.pixelSize: Theme.fontBodyMedium
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }
    }

    AppMenu {
        id: sessionMenu
        objectName: "accountInfoSessionMenu"
        property string sessionId: ""
        property bool isPinned: false
        property bool isMuted: false
        property bool isFavorite: false
        property point at: Qt.point(0, 0)
        parent: Overlay.overlay
        Component.onCompleted: contentItem.parent.Accessible.name = Qt.binding(() => I18n.t("a11y_more_actions"))
        AppMenuItem {
            objectName: "accountInfoSessionPin"
            text: sessionMenu.isPinned ? I18n.t("conversations_unpin") : I18n.t("conversations_pin")
            Accessible.name: text
            onTriggered: page.controller.toggleSessionPin(sessionMenu.sessionId, !sessionMenu.isPinned)
        }
        AppMenuItem {
            objectName: "accountInfoSessionMute"
            text: sessionMenu.isMuted ? I18n.t("conversations_unmute_notifications")
                                      : I18n.t("conversations_mute_notifications")
            Accessible.name: text
            onTriggered: page.controller.toggleSessionMute(sessionMenu.sessionId, !sessionMenu.isMuted)
        }
        AppMenuItem {
            objectName: "accountInfoSessionFavorite"
            text: sessionMenu.isFavorite ? I18n.t("conversations_unfavorite") : I18n.t("conversations_favorite")
            Accessible.name: text
            onTriggered: page.controller.toggleSessionFavorite(sessionMenu.sessionId, !sessionMenu.isFavorite)
        }
    }

    ProfileForwardPicker {
        id: forwardPicker
        onPicked: sessionId => page.controller.forwardTo(sessionId)
    }

    Connections {
        target: page.controller
        function onSessionMenuReady(sessionId, isPinned, isMuted, isFavorite) {
            sessionMenu.sessionId = sessionId
            sessionMenu.isPinned = isPinned
            sessionMenu.isMuted = isMuted
            sessionMenu.isFavorite = isFavorite
            sessionMenu.popup(sessionMenu.at.x, sessionMenu.at.y)
        }
        function onForwardPickerRequested(targets) { forwardPicker.openWith(targets) }
    }
}
