import QtQuick
import QtQuick.Controls
import Nolu
import Nolu.Chat

// The actions of one message: forward, select several, copy, reply and
// recall, each only when it applies, in compact rows; Escape or a click
// beside it closes it. Opened at the pointer by a right click or a long
// press, over the current message by the Menu key or Shift+F10; the row it
// acts on is marked while it is open.
Menu {
    id: menu
    objectName: "chatMessageMenu"
    property ChatCtrl ctrl
    property string msgId: ""
    property var flags: ({})
    signal forwardRequested(string msgId)

    // Opened by the mouse too, the menu takes the keyboard: Up and Down move
    // in it, not in the list behind it.
    focus: true
    // A menu's title is its accessible name (shown only for a submenu).
    title: I18n.t("a11y_chat_message_menu")
    topPadding: 6
    bottomPadding: 6
    // Near the window's edge it keeps the window's margin.
    margins: Theme.spacingSmall
    contentItem: MenuEntryList { menu: menu }
    background: Rectangle {
        implicitWidth: 200
        color: Theme.surface
        radius: 10
        border.width: 1
        border.color: Theme.border
    }

    function openFor(id, atItem, x, y) {
        if (!ctrl)
            return false
        const f = ctrl.actions.messageActionFlags(id)
        if (!f.any)
            return false
        msgId = id
        flags = f
        if (atItem)
            popup(atItem, x, y)
        else
            popup()
        return true
    }

    // Opened by the keyboard: over the message's body, from its edge on the
    // side it sits (right when fromRight), at y in the body.
    function openOver(id, body, y, fromRight) {
        if (!openFor(id, body, 0, y))
            return false
        if (fromRight)
            x = body.width - width
        return true
    }

    AppMenuItem {
        compact: true
        objectName: "chat_menu_forward"
        text: I18n.t("chat_forward")
        visible: menu.flags.selectable === true
        enabled: visible
        height: visible ? implicitHeight : 0
        Accessible.name: text
        onTriggered: menu.forwardRequested(menu.msgId)
        // A long press copies the message's id and keeps the menu open.
        TapHandler {
            acceptedButtons: Qt.LeftButton
            onLongPressed: menu.ctrl.actions.copyMessageId(menu.msgId)
        }
        ToolTip.text: I18n.t("a11y_chat_copy_message_id")
    }
    AppMenuItem {
        compact: true
        objectName: "chat_menu_select"
        text: I18n.t("chat_forward_select_multiple")
        visible: menu.flags.selectable === true
        enabled: visible
        height: visible ? implicitHeight : 0
        Accessible.name: text
        onTriggered: menu.ctrl.selection.enterSelection(menu.msgId)
    }
    AppMenuItem {
        compact: true
        objectName: "chat_menu_copy"
        text: I18n.t("chat_copy")
        visible: menu.flags.hasText === true
        enabled: visible
        height: visible ? implicitHeight : 0
        Accessible.name: text
        onTriggered: menu.ctrl.actions.copyMessage(menu.msgId)
    }
    AppMenuItem {
        compact: true
        objectName: "chat_menu_reply"
        text: I18n.t("chat_reply")
        visible: menu.flags.sent === true
        enabled: visible
        height: visible ? implicitHeight : 0
        Accessible.name: text
        onTriggered: menu.ctrl.actions.replyTo(menu.msgId)
    }
    AppMenuItem {
        compact: true
        id: revokeItem
        objectName: "chat_menu_revoke"
        text: I18n.t("chat_revoke")
        visible: menu.flags.mayRevoke === true
        enabled: visible
        height: visible ? implicitHeight : 0
        Accessible.name: text
        contentItem: Text {
            text: revokeItem.text
            color: Theme.errorText
            font: revokeItem.font
            textFormat: Text.PlainText
            verticalAlignment: Text.AlignVCenter
        }
        onTriggered: menu.ctrl.actions.confirmRevoke(menu.msgId)
    }
}
