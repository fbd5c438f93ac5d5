pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Material
import Nolu
import Nolu.Conversations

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
            Accessible.name: text
            onTriggered: addMenu.chosen(addItem.modelData.action)
            // Neither a check box nor a submenu arrow (the style's read PNGs),
            // and the icon drawn from its SVG: the first image read loads
            // every image format's plugin, and this menu is made right after
            // the first frame.
            indicator: null
            arrow: null
            contentItem: SvgIconLabel {
                asset: addItem.modelData.icon
                centred: false
                spacing: addItem.spacing
                text: addItem.text
                font: addItem.font
                color: addItem.enabled ? addItem.Material.foreground : addItem.Material.hintTextColor
            }
        }
    }
}
