pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Nolu
import Nolu.Agents

// The desktop menu of a tile or a category chip, at the pointer or the
// focused item: open the agent's sheet, move it one place up or down, move
// it into another category; rename a category or move it among its
// siblings. The moves are the keyboard's way to what a drag does.
AppMenu {
    id: menu
    objectName: "agentTileMenu"
    property AgentsListController controller: null
    property string agentId: ""
    property string sectionId: ""
    property string categoryId: ""
    property var targets: []
    signal openSheetRequested(string agentId)

    function placeAt(at) {
        const p = parent ? parent.mapFromItem(null, at.x, at.y) : at
        popup(p.x, p.y)
    }
    property bool intoShown: true
    function openForAgent(id, section, at) {
        agentId = id
        sectionId = section
        categoryId = ""
        targets = controller ? controller.moveTargets(id) : []
        if (!intoShown) {
            insertMenu(4, moveInto)
            intoShown = true
        }
        placeAt(at)
    }
    function openForCategory(id, at) {
        agentId = ""
        sectionId = ""
        categoryId = id
        targets = []
        // A category moves by drag or by its siblings' order only.
        if (intoShown) {
            takeMenu(4)
            intoShown = false
        }
        placeAt(at)
    }

    parent: Overlay.overlay

    AppMenuItem {
        objectName: "agentMenuOpen"
        visible: menu.agentId !== ""
        enabled: visible
        height: visible ? implicitHeight : 0
        text: I18n.t("ai_agent_menu_open")
        onTriggered: menu.openSheetRequested(menu.agentId)
    }
    AppMenuItem {
        objectName: "agentMenuRename"
        visible: menu.categoryId !== ""
        enabled: visible
        height: visible ? implicitHeight : 0
        text: I18n.t("ai_agent_category_rename")
        onTriggered: if (menu.controller) menu.controller.promptRenameCategory(menu.categoryId)
    }
    AppMenuItem {
        objectName: "agentMenuMoveUp"
        text: I18n.t("ai_agent_menu_move_up")
        enabled: menu.controller !== null && (menu.agentId !== ""
                 ? menu.controller.canMoveAgentBy(menu.agentId, menu.sectionId, -1)
                 : menu.controller.canMoveCategoryBy(menu.categoryId, -1))
        onTriggered: {
            if (menu.agentId !== "")
                menu.controller.moveAgentBy(menu.agentId, menu.sectionId, -1)
            else
                menu.controller.moveCategoryBy(menu.categoryId, -1)
        }
    }
    AppMenuItem {
        objectName: "agentMenuMoveDown"
        text: I18n.t("ai_agent_menu_move_down")
        enabled: menu.controller !== null && (menu.agentId !== ""
                 ? menu.controller.canMoveAgentBy(menu.agentId, menu.sectionId, 1)
                 : menu.controller.canMoveCategoryBy(menu.categoryId, 1))
        onTriggered: {
            if (menu.agentId !== "")
                menu.controller.moveAgentBy(menu.agentId, menu.sectionId, 1)
            else
                menu.controller.moveCategoryBy(menu.categoryId, 1)
        }
    }
    AppMenu {
        id: moveInto
        objectName: "agentMenuMoveInto"
        title: I18n.t("ai_agent_menu_move_to_category")
        enabled: menu.agentId !== "" && menu.targets.length > 0
        Instantiator {
            model: menu.targets
            delegate: AppMenuItem {
                required property var modelData
                text: "    ".repeat(modelData.depth) + modelData.name
                Accessible.name: modelData.name
                onTriggered: if (menu.controller) menu.controller.dropAgentOnSection(menu.agentId, modelData.id)
            }
            onObjectAdded: (index, object) => moveInto.insertItem(index, object)
            onObjectRemoved: (index, object) => moveInto.removeItem(object)
        }
    }
    AppMenuItem {
        objectName: "agentMenuManageCategories"
        text: I18n.t("ai_agent_category_manage")
        onTriggered: if (menu.controller) menu.controller.openCategories()
    }
}
