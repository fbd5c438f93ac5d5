pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Material
import Nolu
import Nolu.Conversations

// The conversations page's add menu: one entry per action it offers.
AppMenu {
    id: addMenu
    objectName: "addMenu"
    // Screen readers announce the popup by this name.
    Component.onCompleted: contentItem.parent.Accessible.name = Qt.binding(() => I18n.t("a11y_conversations_add_menu"))
    signal chosen(string action)

    Repeater {
        model: ConversationViews.addMenuEntries()
        delegate: AppMenuItem {
            id: addItem
            required property var modelData
            text: I18n.t(addItem.modelData.textKey)
            // An action this client cannot run yet shows, disabled, and says so.
            enabled: addItem.modelData.available
            Accessible.name: text
            Accessible.description: enabled ? "" : I18n.t("conversations_not_available_yet")
            onTriggered: addMenu.chosen(addItem.modelData.action)
            // Neither a check box nor a submenu arrow (the style's read PNGs),
            // and the icon drawn from its SVG: the first image read loads
            // every image format's plugin, and this menu is made right after
            // the first frame.
            indicator: null
            arrow: null
            contentItem: Column {
                spacing: 2
                SvgIconLabel {
                    asset: addItem.modelData.icon
                    centred: false
                    spacing: addItem.spacing
                    text: addItem.text
                    font: addItem.font
                    color: addItem.enabled ? addItem.Material.foreground : addItem.Material.hintTextColor
                }
                Text {
                    objectName: "addMenuNotAvailable"
                    visible: !addItem.enabled
                    Accessible.ignored: true
                    textFormat: Text.PlainText
                    // Under the label, where the icon ends.
                    leftPadding: 24 + addItem.spacing
                    text: I18n.t("conversations_not_available_yet")
                    color: Theme.textHint
                    font.pixelSize: Theme.fontCaption
                }
            }
        }
    }
}
