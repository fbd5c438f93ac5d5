pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Nolu
import Nolu.Agents

// The desktop menu of a tile or a category chip, at the pointer or the
// focused item: open the agent's sheet, move it one place up or down, move
// it into another category; rename a category, move it among its siblings
// or under another parent. The moves are the keyboard's way to what a drag
// does (and a parent a drag cannot give: one without children yet).
AppMenu {
    id: tileMenu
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
    // Read at each open: a move changes them without the menu's inputs
    // changing (the same tile opened it again).
    property bool canMoveUp: false
    property bool canMoveDown: false
    function openForAgent(id, section, at) {
        agentId = id
        sectionId = section
        categoryId = ""
        targets = controller ? controller.moveTargets(id) : []
        canMoveUp = controller !== null && controller.canMoveAgentBy(id, section, -1)
        canMoveDown = controller !== null && controller.canMoveAgentBy(id, section, 1)
        placeAt(at)
    }
    function openForCategory(id, at) {
        agentId = ""
        sectionId = ""
        categoryId = id
        targets = controller ? controller.categoryMoveTargets(id) : []
        canMoveUp = controller !== null && controller.canMoveCategoryBy(id, -1)
        canMoveDown = controller !== null && controller.canMoveCategoryBy(id, 1)
        placeAt(at)
    }

    parent: Overlay.overlay

    AppMenuItem {
        objectName: "agentMenuOpen"
        visible: tileMenu.agentId !== ""
        enabled: visible
        height: visible ? implicitHeight : 0
        text: I18n.t("ai_agent_menu_open")
        onTriggered: tileMenu.openSheetRequested(tileMenu.agentId)
    }
    AppMenuItem {
        objectName: "agentMenuRename"
        visible: tileMenu.categoryId !== ""
        enabled: visible
        height: visible ? implicitHeight : 0
        text: I18n.t("ai_agent_category_rename")
        onTriggered: if (tileMenu.controller) tileMenu.controller.promptRenameCategory(tileMenu.categoryId)
    }
    AppMenuItem {
        objectName: "agentMenuMoveUp"
        text: I18n.t("ai_agent_menu_move_up")
        enabled: tileMenu.canMoveUp
        onTriggered: {
            if (tileMenu.agentId !== "")
                tileMenu.controller.moveAgentBy(tileMenu.agentId, tileMenu.sectionId, -1)
            else
                tileMenu.controller.moveCategoryBy(tileMenu.categoryId, -1)
        }
    }
    AppMenuItem {
        objectName: "agentMenuMoveDown"
        text: I18n.t("ai_agent_menu_move_down")
        enabled: tileMenu.canMoveDown
        onTriggered: {
            if (tileMenu.agentId !== "")
                tileMenu.controller.moveAgentBy(tileMenu.agentId, tileMenu.sectionId, 1)
            else
                tileMenu.controller.moveCategoryBy(tileMenu.categoryId, 1)
        }
    }
    AppMenu {
        id: moveInto
        objectName: "agentMenuMoveInto"
        title: tileMenu.categoryId !== "" ? I18n.t("ai_agent_menu_move_category_under")
                                          : I18n.t("ai_agent_menu_move_to_category")
        enabled: tileMenu.targets.length > 0
        Instantiator {
            model: tileMenu.targets
            delegate: AppMenuItem {
                required property var modelData
                readonly property string targetName: modelData.name
                objectName: "agentMenuMoveTarget"
                text: "    ".repeat(modelData.depth) + modelData.name
                Accessible.name: modelData.name
                onTriggered: {
                    if (!tileMenu.controller)
                        return
                    if (tileMenu.categoryId !== "")
                        tileMenu.controller.moveCategoryUnder(tileMenu.categoryId, modelData.id)
                    else
                        tileMenu.controller.dropAgentOnSection(tileMenu.agentId, modelData.id)
                }
            }
            onObjectAdded: (index, object) => moveInto.insertItem(index, object)
            onObjectRemoved: (index, object) => moveInto.removeItem(object)
        }
    }
    AppMenuItem {
        objectName: "agentMenuManageCategories"
        text: I18n.t("ai_agent_category_manage")
        onTriggered: if (tileMenu.controller) tileMenu.controller.openCategories()
    }
}
