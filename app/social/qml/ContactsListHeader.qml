import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Nolu
import Nolu.Social

// The top of the friends list: the action card (add friend, scan a code,
// friend requests with their count), the section header, and the empty
// friends card with progress while the first load runs.
Column {
    id: header
    // The contacts controller the page shows, and the list this heads.
    property var controller: SocialViews.contactsController
    readonly property var view: ListView.view
    // The rows below it; 0 while it heads no list.
    readonly property int listCount: view ? view.count : 0
    width: view ? view.width : 0
    spacing: 0
    Item { width: 1; height: Theme.spacingSmall }
    Rectangle {
        x: Theme.pagePadding
        width: parent.width - 2 * Theme.pagePadding
        height: actions.implicitHeight
        radius: Theme.radiusCard
        color: Theme.surface
        border.width: 1
        border.color: Theme.border
        Column {
            id: actions
            width: parent.width
            ContactsActionEntry {
                objectName: "contactsActionAddFriend"
                width: parent.width
                firstInCard: true
                iconAsset: "assets/icons/person_add.svg"
                tint: Theme.success
                label: I18n.t("contacts_add_friend")
                onActivated: if (header.controller) header.controller.openAddFriendDialog()
            }
            ContactsActionEntry {
                objectName: "contactsActionScan"
                width: parent.width
                iconAsset: "assets/icons/qr_code.svg"
                tint: Theme.error
                label: I18n.t("conversations_scan_user_qr")
                onActivated: if (header.controller) header.controller.scanUserQr()
            }
            ContactsActionEntry {
                objectName: "contactsActionRequests"
                width: parent.width
                iconAsset: "assets/icons/notification.svg"
                tint: Theme.warning
                label: I18n.t("friend_requests")
                count: header.controller ? header.controller.pendingRequestCount : -1
                showDivider: false
                lastInCard: true
                onActivated: if (header.controller) header.controller.openFriendRequests()
            }
        }
    }
    Row {
        x: Theme.pagePadding + Theme.spacingSmall
        height: 40
        spacing: Theme.spacingXSmall
        TintedSvgIcon {
            anchors.verticalCenter: parent.verticalCenter
            width: 14
            height: 14
            asset: "assets/icons/nav_contacts.svg"
            color: Theme.textSecondary
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: I18n.t("contacts_friends")
            textFormat: Text.PlainText
            color: Theme.textSecondary
            font.pixelSize: Theme.fontBodySmall
            font.weight: Font.DemiBold
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
    }
    // The friends card's empty state, and progress while loading.
    Rectangle {
        objectName: "contactsEmpty"
        visible: header.view !== null && header.listCount === 0
        x: Theme.pagePadding
        width: parent.width - 2 * Theme.pagePadding
        height: visible ? 160 : 0
        radius: Theme.radiusCard
        color: Theme.surface
        border.width: 1
        border.color: Theme.border
        readonly property bool loading: header.controller === null || header.controller.reloading
                                        || !header.controller.friendsLoaded
        BusyIndicator {
            anchors.centerIn: parent
            visible: parent.loading
            running: visible
            Accessible.name: I18n.t("common_loading")
        }
        Column {
            anchors.centerIn: parent
            visible: !parent.loading
            spacing: Theme.spacingSmall
            TintedSvgIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 44
                height: 44
                asset: "assets/icons/nav_contacts.svg"
                color: Theme.textHint
                opacity: 0.5
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: I18n.t("contacts_empty")
                textFormat: Text.PlainText
                color: Theme.textSecondary
                font.pixelSize: Theme.fontBodyMedium
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }
}
