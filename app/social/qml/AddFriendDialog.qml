pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Nolu

// The add-friend dialog: a user search (Enter or the search button, never
// while typing) and a row per user found with what can be done for them.
// It shares the search's results with the contacts tab (the opening resets
// them); the text typed stays in the dialog until it is searched.
Column {
    id: dialog
    objectName: "addFriendDialog"
    property int dialogId: -1
    readonly property string dialogTitle: I18n.t("contacts_add_friend")
    property var controller: null
    width: 460
    spacing: Theme.spacingMedium
    Accessible.role: Accessible.Dialog
    Accessible.name: I18n.t("contacts_add_friend")

    Component.onCompleted: field.forceActiveFocus()
    // Closes after the signal's handler: closing destroys this content.
    Timer {
        id: closer
        interval: 0
        onTriggered: CoreViews.dialogs.close(dialog.dialogId, true)
    }
    Connections {
        target: dialog.controller
        function onCloseDialogRequested() { closer.start() }
    }

    Row {
        width: dialog.width
        spacing: Theme.spacingSmall
        TintedSvgIcon {
            anchors.verticalCenter: parent.verticalCenter
            width: 22
            height: 22
            asset: "assets/icons/person_add.svg"
            color: Theme.accent
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 22 - closeButton.width - 2 * Theme.spacingSmall
            text: I18n.t("contacts_add_friend")
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: Theme.textPrimary
            font.pixelSize: Theme.fontTitleLarge
            font.weight: Font.DemiBold
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        RowIconButton {
            id: closeButton
            objectName: "addFriendClose"
            anchors.verticalCenter: parent.verticalCenter
            iconAsset: "assets/icons/close.svg"
            label: I18n.t("common_close")
            onActivated: CoreViews.dialogs.dismiss(dialog.dialogId)
        }
    }

    Rectangle {
        width: dialog.width
        height: 44
        radius: Theme.radiusMedium
        color: Theme.surfaceMuted
        border.width: field.activeFocus ? 1 : 0
        border.color: Theme.accent
        TextField {
            id: field
            objectName: "addFriendSearchField"
            anchors.left: parent.left
            anchors.leftMargin: Theme.spacingMedium
            anchors.right: searchButton.left
            anchors.verticalCenter: parent.verticalCenter
            placeholderText: I18n.t("friend_search_hint")
            Accessible.name: I18n.t("friend_search_hint")
            background: null
            selectByMouse: true
            font.pixelSize: Theme.fontBodyLarge
            color: Theme.textPrimary
            // Its own text while typing: the tab's search field behind the
            // dialog takes the keyword only once it is searched.
            onAccepted: if (dialog.controller) dialog.controller.submitSearch(text)
            Keys.onDownPressed: results.forceActiveFocus()
        }
        RowIconButton {
            id: searchButton
            objectName: "addFriendSearchButton"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            iconAsset: "assets/icons/search.svg"
            tint: Theme.accent
            label: I18n.t("contacts_search")
            onActivated: if (dialog.controller) dialog.controller.submitSearch(field.text)
        }
    }

    Item {
        width: dialog.width
        height: Math.min(Math.max(results.contentHeight, 64), 320)
        BusyIndicator {
            objectName: "addFriendSearching"
            anchors.centerIn: parent
            visible: dialog.controller !== null && dialog.controller.searching
            running: visible
            Accessible.name: I18n.t("common_loading")
        }
        Text {
            objectName: "addFriendNoResult"
            anchors.centerIn: parent
            visible: dialog.controller !== null && !dialog.controller.searching && results.count === 0
                     && (dialog.controller.searched || field.text !== "")
            text: I18n.t("friend_no_result")
            textFormat: Text.PlainText
            color: Theme.textSecondary
            font.pixelSize: Theme.fontBodyMedium
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        ListView {
            id: results
            objectName: "addFriendResults"
            anchors.fill: parent
            visible: dialog.controller !== null && !dialog.controller.searching
            clip: true
            model: dialog.controller ? dialog.controller.searchModel : null
            keyNavigationEnabled: true
            activeFocusOnTab: count > 0
            Accessible.role: Accessible.List
            Accessible.name: I18n.t("contacts_add_friend")
            // The keyboard arrives on the first row when none is current.
            onActiveFocusChanged: if (activeFocus && currentIndex < 0 && count > 0) currentIndex = 0
            Keys.onReturnPressed: (currentItem as UserSearchRow)?.activate()
            Keys.onEnterPressed: (currentItem as UserSearchRow)?.activate()
            Keys.onSpacePressed: (currentItem as UserSearchRow)?.activate()
            delegate: UserSearchRow {
                width: results.width
                avatarSize: 40
                current: ListView.isCurrentItem
                listFocused: results.activeFocus
                requestedInGreen: true
                sendLabel: I18n.t("friend_send_request")
                showDivider: index < results.count - 1
                onSendRequested: if (dialog.controller) dialog.controller.sendRequestToRow(index)
            }
            ScrollBar.vertical: ScrollBar { Accessible.name: I18n.t("contacts_add_friend") }
        }
    }
}
