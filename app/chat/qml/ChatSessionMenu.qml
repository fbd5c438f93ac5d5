import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu
import Nolu.Chat

// The chat menu's session actions: delete this device's history,
// notifications, favourite, rename, convert to group (private chats),
// dissolve (the group's owner), forward the chat as a card.
Menu {
    id: menu
    objectName: "chatSessionMenu"
    // Screen readers announce the popup by this name.
    Component.onCompleted: contentItem.parent.Accessible.name = Qt.binding(() => I18n.t("chat_menu"))
    property ChatMenuActions actions: null
    // The page opens its target picker and sends the card.
    signal forwardCardRequested()
    // Wide enough for the longest entry in every language, at most 400.
    width: Math.min(400, Math.max(300, implicitWidth))
    onAboutToShow: if (actions) actions.open()

    MenuItem {
        objectName: "chatMenuDelete"
        text: I18n.t("common_delete")
        Accessible.name: text
        onTriggered: menu.actions.chooseDelete()
    }
    MenuItem {
        objectName: "chatMenuMute"
        text: menu.actions && menu.actions.isMuted ? I18n.t("chat_notification_enable") : I18n.t("chat_notification_disable")
        Accessible.name: text
        onTriggered: menu.actions.chooseMuted(!menu.actions.isMuted)
    }
    MenuItem {
        objectName: "chatMenuFavorite"
        visible: menu.actions !== null && menu.actions.hasFavorites
        height: visible ? implicitHeight : 0
        text: menu.actions && menu.actions.isFavorite ? I18n.t("conversations_unfavorite") : I18n.t("conversations_favorite")
        Accessible.name: text
        onTriggered: menu.actions.chooseFavorite()
    }
    MenuItem {
        objectName: "chatMenuRename"
        text: I18n.t("chat_rename")
        Accessible.name: text
        onTriggered: {
            renameField.text = menu.actions ? menu.actions.sessionTitle : ""
            renameDialog.open()
        }
    }
    MenuItem {
        objectName: "chatMenuConvert"
        visible: menu.actions !== null && !menu.actions.isGroup
        height: visible ? implicitHeight : 0
        text: I18n.t("chat_convert_to_group")
        Accessible.name: text
        onTriggered: menu.actions.chooseConvert()
    }
    MenuItem {
        objectName: "chatMenuDissolve"
        visible: menu.actions !== null && menu.actions.isGroup && menu.actions.isOwner
        height: visible ? implicitHeight : 0
        text: I18n.t("chat_dissolve_group")
        Accessible.name: text
        onTriggered: menu.actions.chooseDissolve()
    }
    MenuItem {
        objectName: "chatMenuWebhooks"
        visible: menu.actions !== null && menu.actions.hasWebhooks
        height: visible ? implicitHeight : 0
        text: I18n.t("chat_webhook_manage")
        Accessible.name: text
        onTriggered: menu.actions.chooseManageWebhooks()
    }
    MenuItem {
        objectName: "chatMenuForwardCard"
        visible: menu.actions !== null && menu.actions.canForwardCard
        height: visible ? implicitHeight : 0
        text: I18n.t("chat_forward_conversation_card")
        Accessible.name: text
        onTriggered: menu.forwardCardRequested()
    }

    Dialog {
        id: renameDialog
        objectName: "chatRenameDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(400, parent ? parent.width - 32 : 400)
        modal: true
        title: I18n.t("chat_rename")
        standardButtons: Dialog.Cancel | Dialog.Ok
        onAccepted: if (menu.actions && renameField.text.trim() !== "") menu.actions.chooseRename(renameField.text)
        onOpened: renameField.forceActiveFocus()
        ColumnLayout {
            anchors.fill: parent
            spacing: Theme.spacingSmall
            Accessible.role: Accessible.Dialog
            Accessible.name: renameDialog.title
            TextField {
                id: renameField
                objectName: "chatRenameField"
                Layout.fillWidth: true
                maximumLength: 255
                placeholderText: I18n.t("chat_rename_input_hint")
                Accessible.name: I18n.t("chat_rename")
                selectByMouse: true
                onAccepted: renameDialog.accept()
            }
            Text {
                Layout.fillWidth: true
                text: I18n.t("chat_rename_empty_hint")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.textHint
                font.pixelSize: Theme.fontBodySmall
            }
        }
    }
}
