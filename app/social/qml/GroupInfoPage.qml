pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Nolu
import Nolu.Conversations
import Nolu.Social

// "/group-info": the group's name and member count, then its members named
// as I know them, with "Me" and "Friend" badges; a person's row opens their
// profile (click, Enter or Space). By keyboard: Tab to the list, Up and Down
// between members.
Rectangle {
    id: page
    objectName: "groupInfoPage"
    property var route: null
    readonly property GroupInfoController controller: route ? route.object("groupInfoController") as GroupInfoController : null
    readonly property int count: controller ? controller.members.length : 0
    color: Theme.pageBackground
    // The banners keep clear of the title bar.
    readonly property real overlayTop: topBar.height
    Accessible.role: Accessible.Pane
    Accessible.name: I18n.t("group_info_title")
    Keys.onEscapePressed: Navigator.maybePopRoute(route ? route.routeId : "")

    PageTopBar {
        id: topBar
        width: parent.width
        route: page.route
        title: I18n.t("group_info_title")
        z: 2
    }

    BusyIndicator {
        objectName: "groupInfoLoading"
        anchors.centerIn: parent
        visible: page.controller !== null && page.controller.loading && page.count === 0
        running: visible
        Accessible.name: I18n.t("common_loading")
    }
    Column {
        objectName: "groupInfoError"
        anchors.centerIn: parent
        width: Math.min(page.width - 2 * Theme.pagePadding, 360)
        visible: page.controller !== null && !page.controller.loading && page.controller.error !== "" && page.count === 0
        spacing: Theme.spacingMedium
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: page.controller ? page.controller.error : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.textSecondary
            font.pixelSize: Theme.fontBodyLarge
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
        }
        FilledButton {
            objectName: "groupInfoRetry"
            anchors.horizontalCenter: parent.horizontalCenter
            text: I18n.t("common_retry")
            onClicked: page.controller.retry()
        }
    }

    Column {
        id: headerBlock
        objectName: "groupInfoHeaderBlock"
        visible: page.count > 0
        anchors.top: topBar.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        width: list.width
        topPadding: Theme.spacingLarge
        bottomPadding: Theme.spacingSmall
        spacing: Theme.spacingLarge
        Rectangle {
            objectName: "groupInfoHeader"
            width: parent.width
            height: 72 + 2 * Theme.spacingMedium
            radius: Theme.radiusCard
            color: Theme.surface
            border.color: Theme.border
            Accessible.role: Accessible.StaticText
            Accessible.name: headerTitle.text + ", " + headerCount.text
            AppAvatar {
                id: headerAvatar
                x: Theme.spacingMedium
                anchors.verticalCenter: parent.verticalCenter
                size: 72
                radius: 12
                isGroup: true
                name: headerTitle.text
                members: page.controller ? page.controller.avatarMembers : []
                colour: CoreViews.paletteColorFor(page.controller && page.controller.sessionId !== "" ? page.controller.sessionId : headerTitle.text)
            }
            Column {
                x: headerAvatar.x + headerAvatar.width + Theme.spacingMedium
                width: parent.width - x - Theme.spacingMedium
                anchors.verticalCenter: parent.verticalCenter
                spacing: Theme.spacingTiny
                Text {
                    id: headerTitle
                    objectName: "groupInfoTitle"
                    width: parent.width
                    text: page.controller && page.controller.title !== "" ? page.controller.title : I18n.t("chat_group")
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.fontTitleMedium
                    font.weight: Font.Bold
                    color: Theme.textPrimary
                    elide: Text.ElideRight
                }
                Text {
                    id: headerCount
                    text: I18n.plural("group_info_member_count", page.count).arg(page.count)
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.fontBodySmall
                    color: Theme.textSecondary
                }
            }
        }
        Text {
            text: I18n.t("group_info_members")
            textFormat: Text.PlainText
            font.pixelSize: Theme.fontTitleSmall
            font.weight: Font.Bold
            color: Theme.textPrimary
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
    }


    ListView {
        id: list
        objectName: "groupInfoMembers"
        visible: page.count > 0
        anchors.top: headerBlock.bottom
        anchors.bottom: parent.bottom
        width: Math.min(parent.width - 2 * Theme.pagePadding, 760)
        anchors.horizontalCenter: parent.horizontalCenter
        clip: true
        activeFocusOnTab: true
        keyNavigationWraps: false
        boundsBehavior: Flickable.StopAtBounds
        model: page.controller ? page.controller.members : []
        Accessible.role: Accessible.List
        Accessible.name: I18n.t("group_info_members")
        ScrollBar.vertical: ScrollBar { Accessible.name: I18n.t("group_info_members") }
        Keys.onReturnPressed: page.controller.openMemberProfile(currentIndex)
        Keys.onEnterPressed: page.controller.openMemberProfile(currentIndex)
        Keys.onSpacePressed: page.controller.openMemberProfile(currentIndex)

        delegate: Rectangle {
            id: row
            required property int index
            required property var modelData
            readonly property bool person: modelData.memberType === 1
            objectName: "groupInfoMemberRow"
            width: list.width
            height: 64
            color: hover.hovered && row.person ? Theme.surfaceMuted : Theme.surface
            Accessible.role: Accessible.ListItem
            Accessible.name: modelData.name
            Accessible.description: modelData.subtitle
            Accessible.selectable: true
            Accessible.selected: ListView.isCurrentItem
            HoverHandler { id: hover }
            TapHandler {
                enabled: row.person
                onTapped: {
                    list.currentIndex = row.index
                    page.controller.openMemberProfile(row.index)
                }
            }
            AppAvatar {
                id: avatar
                x: Theme.spacingMedium
                anchors.verticalCenter: parent.verticalCenter
                size: 48
                name: row.modelData.name
                imageUrl: row.modelData.avatarUrl
                colour: CoreViews.paletteColorFor(row.modelData.memberId)
            }
            Column {
                x: avatar.x + avatar.width + Theme.spacingMedium
                width: badge.x - x - Theme.spacingSmall
                anchors.verticalCenter: parent.verticalCenter
                Text {
                    width: parent.width
                    text: row.modelData.name
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.fontBodyLarge
                    font.weight: Font.DemiBold
                    color: Theme.textPrimary
                    elide: Text.ElideRight
                }
                Text {
                    width: parent.width
                    text: row.modelData.subtitle
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.fontBodySmall
                    color: Theme.textSecondary
                    elide: Text.ElideRight
                }
            }
            Text {
                id: badge
                objectName: "groupInfoBadge"
                anchors.right: chevron.left
                anchors.rightMargin: Theme.spacingSmall
                anchors.verticalCenter: parent.verticalCenter
                text: row.modelData.isMe ? I18n.t("group_info_me") : row.modelData.isFriend ? I18n.t("group_info_friend") : ""
                textFormat: Text.PlainText
                font.pixelSize: Theme.fontBodySmall
                font.weight: Font.DemiBold
                color: row.modelData.isMe ? Theme.accent : Theme.success
            }
            TintedSvgIcon {
                id: chevron
                anchors.right: parent.right
                anchors.rightMargin: Theme.spacingMedium
                anchors.verticalCenter: parent.verticalCenter
                width: row.person ? 18 : 0
                height: 18
                visible: row.person
                asset: "assets/icons/chevron_right.svg"
                color: Theme.textHint
            }
            Rectangle {
                visible: row.index < page.count - 1
                anchors.bottom: parent.bottom
                x: avatar.x + avatar.width + Theme.spacingMedium
                width: parent.width - x
                height: 1
                color: Theme.divider
            }
            FocusRing { focused: row.ListView.isCurrentItem && list.activeFocus }
        }
    }
}
