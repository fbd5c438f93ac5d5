import QtQuick
import Nolu

// Under the conversation rows while the user has no agent yet: the way to
// the quick agent set-up. Made from its own file (the list's `footer`): a
// bound inline footer cannot be made by the list under Qt 6.4. The list
// hands in its page's controller as `controller`.
Item {
    id: footer
    readonly property var view: ListView.view
    readonly property var controller: view ? view.controller : null
    width: view ? view.width : 0
    height: quickEntry.visible ? quickEntry.height + 2 * Theme.spacingLarge : 0
    AgentQuickAccessButton {
        id: quickEntry
        anchors.centerIn: parent
        visible: footer.controller ? footer.controller.agentQuickEntryOffered === true : false
        maxWidth: footer.width * 0.66
        onClicked: footer.controller.openQuickSetupAndRefresh()
    }
}
