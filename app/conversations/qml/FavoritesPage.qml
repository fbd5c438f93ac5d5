pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Nolu
import Nolu.Conversations

// "/favorites": the starred conversations with a filter. A failed load
// keeps the rows and shows the error above them, never the empty state.
Rectangle {
    id: page
    objectName: "favoritesPage"
    // The page holds the keyboard as it opens: a reader names it by its title.
    Accessible.role: Accessible.Pane
    Accessible.name: I18n.t("favorites_title")
    property var route: null
    property var controller: route ? route.object("favoritesController") : null
    readonly property real overlayTop: topBar.height
    color: Theme.surface
    // Escape leaves the page, as its back button does, once the filter
    // field has nothing to clear.
    Keys.onEscapePressed: Navigator.maybePopRoute(route ? route.routeId : "")

    PageTopBar {
        id: topBar
        width: parent.width
        route: page.route
        title: I18n.t("favorites_title")
        z: 2
        TitleBarButton {
            objectName: "favoritesRefresh"
            iconAsset: "assets/icons/refresh.svg"
            label: I18n.t("common_refresh")
            enabled: page.controller !== null
            busy: page.controller !== null && page.controller.loading
            onActivated: page.controller.reload()
        }
    }

    Rectangle {
        id: searchBox
        anchors.top: topBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: Theme.pagePadding
        anchors.topMargin: Theme.spacingSmall
        height: 40
        radius: Theme.radiusMedium
        color: Theme.surfaceMuted
        border.width: field.activeFocus ? 1 : 0
        border.color: Theme.accent
        TintedSvgIcon {
            id: searchIcon
            anchors.left: parent.left
            anchors.leftMargin: Theme.spacingMedium
            anchors.verticalCenter: parent.verticalCenter
            width: 18
            height: 18
            asset: "assets/icons/search.svg"
            color: Theme.textHint
        }
        TextField {
            id: field
            objectName: "favoritesSearchField"
            anchors.left: searchIcon.right
            anchors.leftMargin: Theme.spacingXSmall
            anchors.right: clear.visible ? clear.left : parent.right
            anchors.verticalCenter: parent.verticalCenter
            placeholderText: I18n.t("favorites_search_hint")
            Accessible.name: I18n.t("favorites_search_hint")
            background: null
            font.pixelSize: Theme.fontBodyLarge
            color: Theme.textPrimary
            selectByMouse: true
            onTextEdited: if (page.controller) page.controller.query = text
            Keys.onEscapePressed: event => {
                if (text === "") { event.accepted = false; return }
                clear.clicked()
            }
        }
        AppToolButton {
            id: clear
            objectName: "favoritesSearchClear"
            visible: field.text !== ""
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            implicitWidth: 36
            implicitHeight: 36
            focusPolicy: Qt.StrongFocus
            text: I18n.t("a11y_clear_search")
            display: AbstractButton.IconOnly
            Accessible.name: text
            ToolTip.visible: hovered
            ToolTip.text: text
            contentItem: Item {
                TintedSvgIcon { anchors.centerIn: parent; width: 16; height: 16; asset: "assets/icons/close.svg"; color: Theme.textSecondary }
            }
            // It hides with the text: the field takes the keyboard back.
            onClicked: {
                field.text = ""
                if (page.controller) page.controller.query = ""
                field.forceActiveFocus()
            }
        }
    }

    Text {
        id: errorLine
        objectName: "favoritesError"
        anchors.top: searchBox.bottom
        anchors.topMargin: Theme.spacingSmall
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: Theme.pagePadding
        anchors.rightMargin: Theme.pagePadding
        height: visible ? implicitHeight : 0
        visible: page.controller !== null && page.controller.errorText !== "" && !page.controller.loading
        text: page.controller ? page.controller.errorText : ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.errorText
        font.pixelSize: Theme.fontBodyMedium
        Accessible.role: Accessible.AlertMessage
        Accessible.name: text
    }

    BusyIndicator {
        objectName: "favoritesLoading"
        anchors.centerIn: list
        running: visible
        visible: page.controller === null || page.controller.loading
        Accessible.name: I18n.t("common_loading")
    }

    Text {
        objectName: "favoritesEmpty"
        anchors.centerIn: list
        visible: page.controller !== null && !page.controller.loading && page.controller.errorText === ""
                 && list.count === 0
        text: I18n.t("favorites_empty")
        textFormat: Text.PlainText
        color: Theme.textSecondary
        font.pixelSize: Theme.fontBodyLarge
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    ListView {
        id: list
        objectName: "favoritesList"
        anchors.top: errorLine.visible ? errorLine.bottom : searchBox.bottom
        anchors.topMargin: Theme.spacingSmall
        anchors.bottom: parent.bottom
        width: parent.width
        clip: true
        visible: page.controller !== null && !page.controller.loading
        model: page.controller ? page.controller.model : null
        keyNavigationEnabled: true
        activeFocusOnTab: true
        currentIndex: -1
        Accessible.role: Accessible.List
        Accessible.name: I18n.t("favorites_title")
        ScrollBar.vertical: ScrollBar {
            policy: ScrollBar.AsNeeded
            Accessible.name: I18n.t("favorites_title")
        }
        // Pulling past the top reloads.
        onDragEnded: if (contentY < originY - 64 && page.controller) page.controller.reload()

        delegate: ItemDelegate {
            id: row
            required property int index
            required property string sessionId
            required property string title
            required property string lastMessage
            required property bool isGroup
            required property color avatarColor
            width: ListView.view.width
            height: 68
            focusPolicy: Qt.StrongFocus
            highlighted: ListView.isCurrentItem
            Accessible.role: Accessible.ListItem
            Accessible.name: row.title + (row.lastMessage !== "" ? ", " + row.lastMessage : "")
            onClicked: page.controller.openAt(row.index)
            Keys.onReturnPressed: page.controller.openAt(row.index)
            Keys.onMenuPressed: rowMenu.popup(row, 0, row.height)
            onPressAndHold: rowMenu.popup(row, 0, row.height)
            TapHandler {
                acceptedButtons: Qt.RightButton
                onTapped: rowMenu.popup()
            }
            background: Rectangle {
                color: row.down || row.highlighted || row.hovered ? Theme.surfaceMuted : Theme.surface
                Rectangle {
                    anchors.bottom: parent.bottom
                    x: Theme.pagePadding + 50 + Theme.spacingMedium
                    width: parent.width - x
                    height: 1
                    color: Theme.divider
                }
            }
            contentItem: Item {}
            Item {
                anchors.fill: parent
                anchors.leftMargin: row.leftPadding
                anchors.rightMargin: row.rightPadding
                AppAvatar {
                    id: avatar
                    anchors.left: parent.left
                    anchors.leftMargin: Theme.pagePadding - row.leftPadding
                    anchors.verticalCenter: parent.verticalCenter
                    size: 50
                    isGroup: row.isGroup
                    name: row.title
                    colour: row.avatarColor
                    Accessible.ignored: true
                }
                Column {
                    anchors.left: avatar.right
                    anchors.leftMargin: Theme.spacingMedium
                    anchors.right: chevron.left
                    anchors.rightMargin: Theme.spacingSmall
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 2
                    Row {
                        width: parent.width
                        spacing: Theme.spacingTiny
                        Text {
                            width: Math.min(implicitWidth, parent.width - (groupMark.visible ? groupMark.width + parent.spacing : 0))
                            text: row.title
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            color: Theme.textPrimary
                            font.pixelSize: Theme.fontBodyLarge
                            font.weight: Font.DemiBold
                        }
                        TintedSvgIcon {
                            id: groupMark
                            visible: row.isGroup
                            anchors.verticalCenter: parent.verticalCenter
                            width: 14
                            height: 14
                            asset: "assets/icons/nav_contacts.svg"
                            color: Theme.textHint
                        }
                    }
                    Text {
                        width: parent.width
                        visible: row.lastMessage !== ""
                        text: row.lastMessage
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        color: Theme.textSecondary
                        font.pixelSize: Theme.fontBodyMedium
                    }
                }
                TintedSvgIcon {
                    id: chevron
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    width: 18
                    height: 18
                    asset: "assets/icons/chevron_right.svg"
                    color: Theme.textHint
                }
            }
            AppMenu {
                id: rowMenu
                Component.onCompleted: contentItem.parent.Accessible.name = Qt.binding(() => row.title)
                AppMenuItem {
                    objectName: "favoritesUnfavorite"
                    text: I18n.t("conversations_unfavorite")
                    Accessible.name: text
                    onTriggered: page.controller.removeAt(row.index)
                }
            }
        }
    }
}
