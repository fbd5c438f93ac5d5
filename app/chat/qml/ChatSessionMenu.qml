import QtQuick
import QtQuick.Controls
import Nolu
import Nolu.Chat

// The chat menu: the group's entries (members, my group nickname, and for
// admins the runtime settings and the QR code), forward the chat as a card,
// convert to group (private chats), rename, favourite, an agent that
// answers for me and a voice agent that answers my calls here (each picked
// from a sheet), notifications (a sheet: on or
// muted), report and dissolve (groups; dissolve for the owner), webhooks,
// delete this device's history. Destructive entries are in the error colour.
AppMenu {
    id: menu
    objectName: "chatSessionMenu"
    // Screen readers announce the popup by this name.
    Component.onCompleted: contentItem.parent.Accessible.name = Qt.binding(() => I18n.t("chat_menu"))
    property ChatMenuActions actions: null
    // The open chat: whether an agent answers it for the user.
    property ChatCtrl chat: null
    // The page opens its target picker and sends the card.
    signal forwardCardRequested()
    // The header opens the notification sheet and the rename prompt (a
    // popup inside the menu would have no window once the menu closes).
    signal notificationsRequested()
    signal renameRequested()
    signal delegatePickRequested()
    signal voiceDelegatePickRequested()
    // Wide enough for the longest entry in every language, at most 400.
    width: Math.min(400, Math.max(300, implicitWidth))
    // Opened under its button at the window's edge, it keeps the window's
    // margin (the style's menu touches the edge).
    margins: Theme.spacingSmall
    contentItem: MenuEntryList { menu: menu }
    onAboutToShow: if (actions) actions.open()

    // Shown when the chat's kind and my role in it offer the entry.
    function shows(entry) {
        const entries = menu.actions ? menu.actions.entries : []
        for (let i = 0; i < entries.length; ++i) {
            if (entries[i] === entry)
                return true
        }
        return false
    }

    AppMenuItem {
        objectName: "chatMenuMembers"
        visible: menu.shows("members")
        enabled: visible
        height: visible ? implicitHeight : 0
        text: menu.actions ? menu.actions.membersText : ""
        Accessible.name: text
        onTriggered: menu.actions.chooseMembers()
    }
    AppMenuItem {
        objectName: "chatMenuGroupNickname"
        visible: menu.shows("groupNickname")
        enabled: visible
        height: visible ? implicitHeight : 0
        text: I18n.t("chat_set_group_nickname")
        Accessible.name: text
        onTriggered: menu.actions.chooseGroupNickname()
    }
    AppMenuItem {
        objectName: "chatMenuRuntimeSettings"
        visible: menu.shows("runtimeSettings")
        enabled: visible
        height: visible ? implicitHeight : 0
        text: I18n.t("chat_group_runtime_settings")
        Accessible.name: text
        onTriggered: menu.actions.chooseRuntimeSettings()
    }
    AppMenuItem {
        objectName: "chatMenuGroupQr"
        visible: menu.shows("groupQr")
        enabled: visible
        height: visible ? implicitHeight : 0
        text: I18n.t("chat_group_qr_menu")
        Accessible.name: text
        onTriggered: menu.actions.chooseGroupQr()
    }
    AppMenuItem {
        objectName: "chatMenuForwardCard"
        visible: menu.shows("forwardCard")
        enabled: visible
        height: visible ? implicitHeight : 0
        text: I18n.t("chat_forward_conversation_card")
        Accessible.name: text
        ToolTip.visible: hovered
        ToolTip.delay: 800
        ToolTip.text: I18n.t("chat_copy_session_id_hint")
        onTriggered: menu.forwardCardRequested()
        // A long press copies the session id and keeps the menu open.
        onPressAndHold: menu.actions.copySessionId()
    }
    AppMenuItem {
        objectName: "chatMenuConvert"
        visible: menu.shows("convert")
        enabled: visible
        height: visible ? implicitHeight : 0
        text: I18n.t("chat_convert_to_group")
        Accessible.name: text
        onTriggered: menu.actions.chooseConvert()
    }
    AppMenuItem {
        objectName: "chatMenuRename"
        visible: menu.shows("rename")
        enabled: visible
        height: visible ? implicitHeight : 0
        text: I18n.t("chat_rename")
        Accessible.name: text
        onTriggered: menu.renameRequested()
    }
    AppMenuItem {
        objectName: "chatMenuFavorite"
        visible: menu.shows("favorite")
        enabled: visible
        height: visible ? implicitHeight : 0
        text: menu.actions && menu.actions.isFavorite ? I18n.t("conversations_unfavorite") : I18n.t("conversations_favorite")
        Accessible.name: text
        onTriggered: menu.actions.chooseFavorite()
    }
    AppMenuItem {
        id: delegateItem
        readonly property bool running: menu.chat !== null && menu.chat.hasDelegate
        objectName: "chatMenuAiDelegate"
        visible: menu.shows("aiDelegate") && menu.chat !== null
        enabled: visible
        height: visible ? implicitHeight : 0
        text: running ? I18n.t("ai_delegate_cancel") : I18n.t("ai_delegate_start")
        Accessible.name: text
        contentItem: Text {
            text: delegateItem.text
            textFormat: Text.PlainText
            font: delegateItem.font
            color: delegateItem.running ? Theme.error : Theme.textPrimary
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
        onTriggered: {
            if (running)
                menu.chat.stopDelegate()
            else
                menu.delegatePickRequested()
        }
    }
    AppMenuItem {
        id: voiceDelegateItem
        readonly property bool running: menu.chat !== null && menu.chat.hasVoiceDelegate
        objectName: "chatMenuVoiceDelegate"
        visible: menu.shows("aiDelegate") && menu.chat !== null
        enabled: visible
        height: visible ? implicitHeight : 0
        text: running ? I18n.t("chat_voice_delegate_cancel") : I18n.t("chat_voice_delegate_start")
        Accessible.name: text
        contentItem: Text {
            text: voiceDelegateItem.text
            textFormat: Text.PlainText
            font: voiceDelegateItem.font
            color: voiceDelegateItem.running ? Theme.error : Theme.textPrimary
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
        onTriggered: {
            if (running)
                menu.chat.stopVoiceDelegate()
            else
                menu.voiceDelegatePickRequested()
        }
    }
    AppMenuItem {
        objectName: "chatMenuNotifications"
        visible: menu.shows("notifications")
        enabled: visible
        height: visible ? implicitHeight : 0
        text: I18n.t("me_notification")
        Accessible.name: text
        onTriggered: menu.notificationsRequested()
    }
    AppMenuItem {
        id: reportItem
        objectName: "chatMenuReport"
        visible: menu.shows("report")
        enabled: visible
        height: visible ? implicitHeight : 0
        text: I18n.t("chat_report_group")
        Accessible.name: text
        contentItem: Text {
            text: reportItem.text
            textFormat: Text.PlainText
            font: reportItem.font
            color: Theme.errorText
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
        onTriggered: menu.actions.chooseReport()
    }
    AppMenuItem {
        id: dissolveItem
        objectName: "chatMenuDissolve"
        visible: menu.shows("dissolve")
        enabled: visible
        height: visible ? implicitHeight : 0
        text: I18n.t("chat_dissolve_group")
        Accessible.name: text
        contentItem: Text {
            text: dissolveItem.text
            textFormat: Text.PlainText
            font: dissolveItem.font
            color: Theme.errorText
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
        onTriggered: menu.actions.chooseDissolve()
    }
    AppMenuItem {
        objectName: "chatMenuWebhooks"
        visible: menu.shows("webhooks")
        enabled: visible
        height: visible ? implicitHeight : 0
        text: I18n.t("chat_webhook_manage")
        Accessible.name: text
        onTriggered: menu.actions.chooseManageWebhooks()
    }
    AppMenuItem {
        id: deleteItem
        objectName: "chatMenuDelete"
        visible: menu.shows("delete")
        enabled: visible
        height: visible ? implicitHeight : 0
        text: I18n.t("common_delete")
        Accessible.name: text
        contentItem: Text {
            text: deleteItem.text
            textFormat: Text.PlainText
            font: deleteItem.font
            color: Theme.errorText
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
        onTriggered: menu.actions.chooseDelete()
    }
}
