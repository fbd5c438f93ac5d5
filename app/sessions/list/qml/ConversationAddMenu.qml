pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Nolu
import Nolu.Sessions

// The conversations page's add menu: one entry per action it offers.
Menu {
    id: addMenu
    objectName: "addMenu"
    signal chosen(string action)

    Repeater {
        model: ConversationViews.addMenuEntries()
        delegate: MenuItem {
            id: addItem
            required property var modelData
            text: I18n.t(addItem.modelData.textKey)
            icon.source: addItem.modelData.icon
            Accessible.name: text
            onTriggered: addMenu.chosen(addItem.modelData.action)
        }
    }
}
