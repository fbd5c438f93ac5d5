import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Nolu

// A friend's menu: delete the friend, or block them (in red). Opens at a
// point of the window (a right-click, a button) for one user id.
AppMenu {
    id: menu
    objectName: "friendMenu"
    property string userId: ""
    signal deleteRequested(string userId)
    signal blockRequested(string userId)
    parent: Overlay.overlay
    Component.onCompleted: contentItem.parent.Accessible.name = Qt.binding(() => I18n.t("contacts_friend_actions"))

    function openFor(id, at) {
        userId = id
        popup(at.x, at.y)
    }

    AppMenuItem {
        objectName: "friendMenuDelete"
        text: I18n.t("account_info_delete_friend")
        Accessible.name: text
        onTriggered: menu.deleteRequested(menu.userId)
    }
    AppMenuItem {
        objectName: "friendMenuBlock"
        text: I18n.t("contacts_block_friend")
        Accessible.name: text
        Material.foreground: Theme.error
        onTriggered: menu.blockRequested(menu.userId)
    }
}
