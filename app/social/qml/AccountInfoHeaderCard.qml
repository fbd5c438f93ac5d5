import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Nolu

// The profile's header: the avatar, the name, the account and id lines
// (the id copies on a click), the introduction's first lines, progress
// while the profile loads, and the page's one action.
Rectangle {
    id: card
    objectName: "accountInfoHeaderCard"
    property var controller: null
    implicitHeight: content.implicitHeight + 2 * Theme.spacingLarge
    radius: Theme.radiusCard
    color: Theme.surface
    border.width: 1
    border.color: Theme.border

    Column {
        id: content
        x: Theme.spacingLarge
        y: Theme.spacingLarge
        width: parent.width - 2 * Theme.spacingLarge
        spacing: Theme.spacingLarge

        Row {
            width: parent.width
            spacing: Theme.spacingLarge
            AppAvatar {
                id: avatar
                objectName: "accountInfoAvatar"
                size: 82
                name: card.controller ? card.controller.displayTitle : ""
                imageUrl: card.controller ? card.controller.avatarUrl : ""
                colour: CoreViews.paletteColorFor(card.controller ? card.controller.avatarSeed : "")
                Accessible.ignored: true
            }
            Column {
                width: parent.width - avatar.width - Theme.spacingLarge
                anchors.verticalCenter: avatar.verticalCenter
                spacing: Theme.spacingXSmall
                Text {
                    objectName: "accountInfoName"
                    width: parent.width
                    text: card.controller ? card.controller.displayTitle : ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: 18
                    font.weight: Font.Bold
                    color: Theme.textPrimary
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Text {
                    objectName: "accountInfoAccountLine"
                    visible: card.controller !== null && card.controller.peerType === 1
                    width: parent.width
                    text: card.controller ? I18n.t("account_info_account") + " " + card.controller.accountLine : ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: Theme.textSecondary
                    font.pixelSize: Theme.fontBodyMedium
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                Text {
                    id: idLine
                    objectName: "accountInfoUserIdLine"
                    readonly property bool copyable: card.controller !== null && card.controller.userIdLine !== "-"
                    width: parent.width
                    text: card.controller ? I18n.t("account_info_user_id") + " " + card.controller.userIdLine : ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: idHover.hovered && copyable ? Theme.accent : Theme.textSecondary
                    font.pixelSize: Theme.fontBodyMedium
                    activeFocusOnTab: copyable
                    Accessible.role: copyable ? Accessible.Button : Accessible.StaticText
                    Accessible.name: text
                    Accessible.description: copyable ? I18n.t("common_copy") : ""
                    Accessible.onPressAction: if (copyable) card.controller.copyUserId()
                    Keys.onReturnPressed: if (copyable) card.controller.copyUserId()
                    Keys.onSpacePressed: if (copyable) card.controller.copyUserId()
                    ToolTip.visible: copyable && (idHover.hovered || activeFocus)
                    ToolTip.text: I18n.t("common_copy")
                    ToolTip.delay: 500
                    HoverHandler { id: idHover; enabled: idLine.copyable; cursorShape: Qt.PointingHandCursor }
                    TapHandler { enabled: idLine.copyable; onTapped: card.controller.copyUserId() }
                    FocusRing {}
                }
                Text {
                    objectName: "accountInfoIntroduction"
                    visible: text !== ""
                    width: parent.width
                    text: card.controller ? card.controller.introductionPreview : ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    color: Theme.textBody
                    font.pixelSize: Theme.fontBodyMedium
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                Row {
                    visible: card.controller !== null && card.controller.loading
                    spacing: Theme.spacingXSmall
                    BusyIndicator {
                        objectName: "accountInfoLoading"
                        width: 18
                        height: 18
                        running: parent.visible
                        Accessible.name: I18n.t("common_loading")
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: I18n.t("common_loading")
                        textFormat: Text.PlainText
                        color: Theme.textHint
                        font.pixelSize: Theme.fontBodySmall
                        Accessible.ignored: true
                    }
                }
            }
        }

        FilledButton {
            id: action
            objectName: "accountInfoAction"
            readonly property string kind: card.controller ? card.controller.actionKind : ""
            visible: kind !== ""
            width: parent.width
            busy: card.controller !== null && card.controller.busy
            enabled: card.controller !== null
            // Once sent it stays where the keyboard was.
            waiting: kind === "requestSent"
            Accessible.description: ""
            text: kind === "startChat" ? I18n.t("account_info_start_chat")
                  : kind === "requestSent" ? I18n.t("account_info_friend_request_sent")
                  : I18n.t("account_info_add_friend")
            onClicked: card.controller.runAction()
        }
    }
}
