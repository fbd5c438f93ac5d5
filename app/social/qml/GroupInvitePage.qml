pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Nolu
import Nolu.Conversations
import Nolu.Social

// "/group-invite": the group behind an invite code, with its owner and
// member count, and one button that joins it or enters it. A code the
// server could not resolve shows why, with a retry.
Rectangle {
    id: page
    objectName: "groupInvitePage"
    property var route: null
    readonly property GroupInviteController controller: route ? route.object("groupInviteController") as GroupInviteController : null
    color: Theme.pageBackground
    // The banners keep clear of the title bar.
    readonly property real overlayTop: topBar.height
    Accessible.role: Accessible.Pane
    Accessible.name: I18n.t("group_invite_title")
    Keys.onEscapePressed: Navigator.maybePopRoute(route ? route.routeId : "")

    PageTopBar {
        id: topBar
        width: parent.width
        route: page.route
        title: I18n.t("group_invite_title")
        z: 2
    }

    Column {
        objectName: "groupInviteError"
        visible: page.controller !== null && page.controller.showsError
        anchors.centerIn: parent
        width: Math.min(page.width - 2 * Theme.pagePadding, 360)
        spacing: Theme.spacingMedium
        Text {
            objectName: "groupInviteErrorText"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: page.controller ? page.controller.loadError : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.textSecondary
            font.pixelSize: Theme.fontBodyLarge
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
        }
        FilledButton {
            objectName: "groupInviteRetry"
            anchors.horizontalCenter: parent.horizontalCenter
            text: I18n.t("common_retry")
            enabled: page.controller !== null
            busy: page.controller !== null && page.controller.loading
            onClicked: page.controller.retry()
        }
    }

    Rectangle {
        id: card
        objectName: "groupInviteCard"
        visible: page.controller !== null && !page.controller.showsError
        y: topBar.height + Theme.spacingXLarge
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(page.width - 2 * Theme.pagePadding, 480)
        height: cardColumn.implicitHeight + 2 * Theme.spacingLarge
        radius: Theme.radiusCard
        color: Theme.surface
        border.color: Theme.border

        Column {
            id: cardColumn
            x: Theme.spacingLarge
            y: Theme.spacingLarge
            width: card.width - 2 * Theme.spacingLarge
            spacing: Theme.spacingMedium

            AppAvatar {
                anchors.horizontalCenter: parent.horizontalCenter
                size: 80
                isGroup: true
                name: page.controller ? page.controller.displayName : ""
                colour: CoreViews.paletteColorFor(page.controller ? page.controller.displayName : "")
            }
            Text {
                objectName: "groupInviteName"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: page.controller ? page.controller.displayName : ""
                textFormat: Text.PlainText
                font.pixelSize: Theme.fontTitleLarge
                font.weight: Font.Bold
                color: Theme.textPrimary
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Repeater {
                model: [
                    { label: I18n.t("group_invite_owner"),
                      value: page.controller && page.controller.ownerNickname !== "" ? page.controller.ownerNickname : "-" },
                    { label: I18n.t("group_invite_member_count"),
                      value: page.controller ? String(page.controller.memberCount) : "0" }
                ]
                delegate: Item {
                    required property var modelData
                    width: cardColumn.width
                    height: rowValue.implicitHeight + 4
                    Accessible.role: Accessible.StaticText
                    Accessible.name: modelData.label + ": " + modelData.value
                    Text {
                        anchors.left: parent.left
                        anchors.verticalCenter: parent.verticalCenter
                        text: parent.modelData.label
                        textFormat: Text.PlainText
                        color: Theme.textSecondary
                        font.pixelSize: Theme.fontBodyMedium
                    }
                    Text {
                        id: rowValue
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.min(implicitWidth, parent.width * 0.6)
                        horizontalAlignment: Text.AlignRight
                        text: parent.modelData.value
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: Theme.textPrimary
                        font.pixelSize: Theme.fontBodyMedium
                        font.weight: Font.DemiBold
                    }
                }
            }
            Text {
                objectName: "groupInviteActionError"
                visible: text !== ""
                width: parent.width
                text: page.controller ? page.controller.actionError : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.error
                font.pixelSize: Theme.fontBodyMedium
                Accessible.role: Accessible.AlertMessage
                Accessible.name: text
            }
            FilledButton {
                id: action
                objectName: "groupInviteAction"
                width: parent.width
                busy: page.controller !== null && page.controller.joining
                enabled: page.controller !== null && page.controller.resolved
                waiting: page.controller !== null && page.controller.loading
                text: page.controller && page.controller.isMember ? I18n.t("group_invite_enter_group") : I18n.t("group_invite_join_group")
                onClicked: page.controller.joinOrEnter()
                // The page's one action takes the keys once it can act.
                onEnabledChanged: if (enabled) forceActiveFocus()
            }
        }
    }

    BusyIndicator {
        objectName: "groupInviteLoading"
        anchors.horizontalCenter: parent.horizontalCenter
        y: card.y + card.height + Theme.spacingLarge
        visible: page.controller !== null && page.controller.loading
        running: visible
        Accessible.name: I18n.t("common_loading")
    }
}
