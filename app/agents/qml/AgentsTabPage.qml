pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Nolu
import Nolu.Conversations
import Nolu.Agents

// The agents tab: the user's agents and those shared with the user as tiles,
// in nested category boxes (the uncategorised box last) or in one box per
// host machine. Pull the list down (or press F5) to reload; a tile opens its
// sheet; long-press a tile or a chip to drag it; the tile and chip menus (a
// right-click, the Menu key, Shift+F10) move them by keyboard too.
Rectangle {
    id: page
    objectName: "agentsTabPage"
    // The tab's controller (a scene may hand in another).
    property AgentsListController controller: AgentViews.listController
    readonly property var lines: controller ? controller.model : null
    readonly property bool byHost: controller !== null && controller.viewMode === 1
    // Banners over the page stay below its title bar.
    readonly property real overlayTop: titleBar.height
    color: Theme.surface

    // The parts few tiles show (an agent's picture), made only for those
    // tiles.
    property var tileParts: ({})
    function tilePart(file) {
        if (!tileParts[file])
            tileParts[file] = Qt.createComponent(file)
        return tileParts[file]
    }

    // What a screen reader adds to a tile's and a chip's name (read once
    // for all lines).
    readonly property string tileHint: I18n.t("a11y_agent_tile_hint")
    readonly property string chipHint: I18n.t("a11y_agent_category_chip_hint")

    // ---- drag state, read by the lines ----
    property string draggedAgentId: ""
    property string draggedCategoryId: ""
    property string dropTileAgentId: ""
    property string dropSection: ""
    property string dropCategoryTarget: ""
    property var dropTarget: null
    property point dragPoint: Qt.point(0, 0)

    // ---- keyboard focus over the lines ----
    property int focusLine: -1
    property int focusSlot: -2
    // What had the focus, to find it again after the lines change.
    property string focusAgentId: ""
    property string focusCategoryId: ""

    // The width the tiles wrap to; none while the page is not laid out yet
    // (the lines would be laid out twice as it opens).
    function handOverWidth() {
        if (controller && list.width > 0)
            controller.layoutWidth = list.width
    }
    onControllerChanged: handOverWidth()
    Component.onCompleted: {
        handOverWidth()
        if (controller)
            controller.reloadIfOnAgentsTab()
    }

    Keys.onPressed: event => {
        if (event.key === Qt.Key_F5 || (event.key === Qt.Key_R && (event.modifiers & Qt.ControlModifier))) {
            if (controller)
                controller.refresh()
            event.accepted = true
        }
    }

    function noteFocus(lineIndex, slot) {
        focusLine = lineIndex
        focusSlot = slot
        const item = list.itemAtIndex(lineIndex)
        const tile = item ? item.slotItem(slot) : null
        focusAgentId = tile && slot >= 0 ? tile.agentId : ""
        focusCategoryId = item && slot === -1 ? item.sectionId : ""
    }

    function focusStop(stop) {
        if (!stop || stop.line < 0)
            return false
        list.positionViewAtIndex(stop.line, ListView.Contain)
        const item = list.itemAtIndex(stop.line)
        const target = item ? item.slotItem(stop.slot) : null
        if (!target)
            return false
        target.forceActiveFocus(Qt.TabFocusReason)
        return true
    }

    function moveFocus(direction) {
        if (controller)
            focusStop(controller.focusStop(focusLine, focusSlot, direction))
    }

    // After the lines changed (a reload after a move), the moved tile or
    // chip takes the focus back.
    function restoreFocus() {
        if (!controller || !list.activeFocus && !list.hadFocus)
            return
        let stop = null
        if (focusAgentId !== "")
            stop = controller.stopOfAgent(focusAgentId)
        else if (focusCategoryId !== "")
            stop = controller.stopOfCategory(focusCategoryId)
        if (stop && stop.line >= 0)
            focusStop(stop)
    }

    function focusedItem() {
        const item = list.itemAtIndex(focusLine) as AgentTabLineItem
        return item ? item.slotItem(focusSlot) : null
    }
    function activateFocused() {
        const target = focusedItem()
        if (!target)
            return
        if (focusSlot >= 0)
            openSheet(target.agentId)
        else
            openChipMenu(target.sectionId, target.mapToItem(null, 0, target.height))
    }
    function openMenuOfFocused() {
        const target = focusedItem()
        if (!target)
            return
        const at = target.mapToItem(null, target.width / 2, target.height / 2)
        if (focusSlot >= 0)
            openTileMenu(target.agentId, list.itemAtIndex(focusLine).sectionId, at)
        else
            openChipMenu(target.sectionId, at)
    }

    // One tooltip for the tile under the pointer, else the one holding the
    // keyboard (a tile's name may be cut).
    function hoverTile(tile) {
        tipTarget = tile
    }
    property Item tipTarget: null
    readonly property Item namedTile: tipTarget !== null ? tipTarget
                                      : (focusTarget !== null && focusTarget.objectName === "agentTile" ? focusTarget : null)
    Loader {
        active: page.namedTile !== null
        source: "AgentNameTip.qml"
        onLoaded: item.target = Qt.binding(() => page.namedTile)
    }

    // The keyboard focus ring and the drop bar, lent to the tile or chip
    // they mark (one each for the whole page, not one per tile).
    readonly property Item focusTarget: {
        const item = Window.activeFocusItem
        if (!item || !list.activeFocus && !item.objectName)
            return null
        return item.objectName === "agentTile" || item.objectName === "agentSectionChip" ? item : null
    }
    Loader {
        parent: page.focusTarget ? page.focusTarget : page
        anchors.fill: parent
        active: page.focusTarget !== null
        z: 5
        source: "qrc:/Nolu/qml/FocusRing.qml"
        onLoaded: {
            // Shown for the stop it is lent to (not for its own focus).
            item.focused = true
            item.radius = Qt.binding(() => page.focusTarget && page.focusTarget.objectName === "agentSectionChip" ? 15 : 6)
        }
    }
    property Item dropTileItem: null
    Rectangle {
        parent: page.dropTileItem ? page.dropTileItem : page
        visible: page.dropTileItem !== null
        x: -6
        width: 4
        height: 64
        radius: 2
        color: Theme.accent
    }

    // ---- sheets and menus, made when first wanted ----
    function openSheet(agentId) {
        sheetPart.wanted = true
        const sheet = sheetPart.item as AgentActionSheet
        if (sheet && controller)
            sheet.openFor(controller.agentSheet(agentId))
    }
    function openTileMenu(agentId, sectionId, at) {
        tileMenuPart.wanted = true
        const menu = tileMenuPart.item as AgentTileMenu
        if (menu && controller)
            menu.openForAgent(agentId, sectionId, at)
    }
    function openChipMenu(categoryId, at) {
        tileMenuPart.wanted = true
        const menu = tileMenuPart.item as AgentTileMenu
        if (menu && controller)
            menu.openForCategory(categoryId, at)
    }

    // ---- dragging ----
    function startAgentDrag(agentId, name, tileData, at) {
        ghostName = name
        ghostColour = tileData.colour
        ghostImage = tileData.avatarUrl
        ghostIsCategory = false
        draggedAgentId = agentId
        dragMove(at)
    }
    function startCategoryDrag(categoryId, name, at) {
        ghostName = name
        ghostIsCategory = true
        draggedCategoryId = categoryId
        dragMove(at)
    }
    function dragMove(at) {
        dragPoint = page.mapFromItem(null, at.x, at.y)
        const inList = list.mapFromItem(null, at.x, at.y)
        const item = list.itemAt(inList.x, inList.y + list.contentY)
        const target = item ? item.dropTargetAt(item.mapFromItem(null, at.x, at.y).x) : null
        dropTarget = null
        dropTileAgentId = ""
        dropTileItem = null
        dropSection = ""
        dropCategoryTarget = ""
        if (!target || !controller)
            return
        if (draggedAgentId !== "") {
            if (target.type === "tile") {
                if (controller.canDropAgentOnTile(draggedAgentId, target.agentId)) {
                    dropTileAgentId = target.agentId
                    dropTileItem = target.item
                    dropTarget = target
                }
            } else if (target.acceptsAgents && controller.canDropAgentOnSection(draggedAgentId, target.sectionId)) {
                dropSection = target.sectionId
                dropTarget = target
            }
        } else if (draggedCategoryId !== "") {
            if (controller.canDropCategoryOn(draggedCategoryId, target.sectionId)) {
                dropCategoryTarget = target.sectionId
                dropTarget = target
            } else if (target.sectionId !== draggedCategoryId) {
                // Refused: the own subtree shows as not a place to drop.
                dropTarget = { type: "refused", sectionId: target.sectionId }
            }
        }
    }
    function dragDrop(at) {
        dragMove(at)
        const target = dropTarget
        const agent = draggedAgentId
        const category = draggedCategoryId
        dragCancel()
        if (!target || !controller)
            return
        if (agent !== "") {
            if (target.type === "tile")
                controller.dropAgentOnTile(agent, target.sectionId, target.index)
            else
                controller.dropAgentOnSection(agent, target.sectionId)
        } else if (category !== "") {
            // A refused target still tells why.
            controller.dropCategoryOn(category, target.sectionId)
        }
    }
    function dragCancel() {
        draggedAgentId = ""
        draggedCategoryId = ""
        dropTileAgentId = ""
        dropTileItem = null
        dropSection = ""
        dropCategoryTarget = ""
        dropTarget = null
    }
    readonly property bool dragging: draggedAgentId !== "" || draggedCategoryId !== ""

    // Title bar.
    Rectangle {
        id: titleBar
        width: parent.width
        height: Theme.appBarHeight
        color: Theme.surface
        z: 2

        Text {
            objectName: "agentsTitle"
            textFormat: Text.PlainText
            Accessible.role: Accessible.Heading
            Accessible.name: text
            anchors.left: parent.left
            anchors.leftMargin: Theme.pagePadding
            anchors.right: actions.left
            anchors.verticalCenter: parent.verticalCenter
            text: I18n.t("ai_agents_title")
            elide: Text.ElideRight
            color: Theme.textPrimary
            font.pixelSize: Theme.fontTitleLarge
            font.weight: Font.DemiBold
        }

        Row {
            id: actions
            anchors.right: parent.right
            anchors.rightMargin: Theme.spacingSmall
            anchors.verticalCenter: parent.verticalCenter
            spacing: Theme.spacingTiny

            TitleBarButton {
                objectName: "agentsViewToggle"
                iconAsset: page.byHost ? "assets/icons/category.svg" : "assets/icons/computer.svg"
                label: I18n.t(page.byHost ? "ai_agents_view_by_category" : "ai_agents_view_by_host")
                onActivated: if (page.controller) page.controller.toggleViewMode()
            }
            TitleBarButton {
                objectName: "agentsCategoriesButton"
                iconAsset: "assets/icons/folder.svg"
                label: I18n.t("ai_agent_category_manage")
                onActivated: if (page.controller) page.controller.openCategories()
            }
            TitleBarButton {
                id: addButton
                objectName: "agents-add-button"
                iconAsset: "assets/icons/add.svg"
                label: I18n.t("ai_agents_add")
                onActivated: {
                    addMenuPart.wanted = true
                    const menu = addMenuPart.item as AgentsAddMenu
                    if (menu)
                        menu.open()
                }
            }
        }

        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: Theme.border
        }
    }

    // Loading or saving.
    readonly property bool busy: controller !== null && (controller.refreshing || controller.saving)
    // Shown once the work takes longer than a blink, so quick loads do not flicker.
    property bool busyShown: false
    onBusyChanged: {
        if (busy) {
            busyDelay.restart()
        } else {
            busyDelay.stop()
            busyShown = false
        }
    }
    Timer {
        id: busyDelay
        interval: 300
        onTriggered: page.busyShown = page.busy
    }
    Loader {
        z: 3
        anchors.top: titleBar.bottom
        width: parent.width
        active: page.busyShown
        source: "AgentsBusyBar.qml"
        onLoaded: item.saving = Qt.binding(() => page.controller !== null && page.controller.saving)
    }

    ListView {
        id: list
        objectName: page.byHost ? "home_agents_hostname_scroll" : "home_agents_scroll"
        anchors.top: titleBar.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        clip: true
        model: page.lines
        visible: page.controller !== null && !page.controller.isEmpty
        interactive: !page.dragging
        boundsBehavior: Flickable.DragOverBounds
        keyNavigationEnabled: false
        activeFocusOnTab: true
        reuseItems: false
        cacheBuffer: 0
        topMargin: 8
        bottomMargin: 16
        property bool hadFocus: false
        Accessible.role: Accessible.List
        Accessible.name: I18n.t("ai_agents_title")
        onWidthChanged: page.handOverWidth()
        onActiveFocusChanged: {
            if (!activeFocus)
                return
            hadFocus = true
            // Focus came to the list itself (Tab): the last stop, else the first.
            const item = itemAtIndex(page.focusLine)
            if (!(item && page.focusStop({ line: page.focusLine, slot: page.focusSlot })))
                page.moveFocus("first")
        }
        onDragEnded: if (contentY < originY - 64 && page.controller) page.controller.refresh()
        Keys.onPressed: event => {
            const ctrl = (event.modifiers & Qt.ControlModifier) !== 0
            const move = ctrl && (event.key === Qt.Key_Up || event.key === Qt.Key_Left
                                  || event.key === Qt.Key_Down || event.key === Qt.Key_Right)
            if (move && page.controller) {
                const delta = event.key === Qt.Key_Up || event.key === Qt.Key_Left ? -1 : 1
                if (page.focusAgentId !== "") {
                    const item = itemAtIndex(page.focusLine)
                    page.controller.moveAgentBy(page.focusAgentId, item ? item.sectionId : "", delta)
                } else if (page.focusCategoryId !== "") {
                    page.controller.moveCategoryBy(page.focusCategoryId, delta)
                }
                event.accepted = true
                return
            }
            if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
                page.activateFocused()
                event.accepted = true
                return
            }
            if (event.key === Qt.Key_Menu || (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier))) {
                page.openMenuOfFocused()
                event.accepted = true
                return
            }
            if (event.key === Qt.Key_F2 && page.focusCategoryId !== "" && page.controller) {
                page.controller.promptRenameCategory(page.focusCategoryId)
                event.accepted = true
                return
            }
            const directions = { [Qt.Key_Right]: "next", [Qt.Key_Left]: "prev", [Qt.Key_Down]: "down",
                                 [Qt.Key_Up]: "up", [Qt.Key_Home]: "first", [Qt.Key_End]: "last" }
            const direction = directions[event.key]
            if (direction !== undefined) {
                page.moveFocus(direction)
                event.accepted = true
            }
        }

        // A line is one C++ item with its tiles or chip (no QML object per
        // tile); what its stops ask for goes to the page.
        delegate: AgentTabLineItem {
            id: line
            model: page.lines
            width: ListView.view.width
            dropSection: page.dropSection
            dropCategoryTarget: page.dropCategoryTarget
            draggedAgentId: page.draggedAgentId
            draggedCategoryId: page.draggedCategoryId
            tileHint: page.tileHint
            chipHint: page.chipHint
            onFocused: slot => page.noteFocus(line.index, slot)
            onActivated: slot => {
                if (slot.isChip)
                    page.openChipMenu(line.sectionId, slot.mapToItem(null, 0, slot.height))
                else
                    page.openSheet(slot.agentId)
            }
            onMenuRequested: (slot, at) => {
                if (slot.isChip)
                    page.openChipMenu(line.sectionId, at)
                else
                    page.openTileMenu(slot.agentId, line.sectionId, at)
            }
            onDragStarted: (slot, at) => {
                if (slot.isChip)
                    page.startCategoryDrag(line.sectionId, line.title, at)
                else
                    page.startAgentDrag(slot.agentId, slot.name, slot.tileData, at)
            }
            onDragMoved: at => page.dragMove(at)
            onDropped: at => page.dragDrop(at)
            onDragCanceled: page.dragCancel()
            onRenameRequested: if (page.controller) page.controller.promptRenameCategory(line.sectionId)
            onHoveredSlotChanged: page.hoverTile(line.hoveredSlot)
            onPictureWanted: (tile, url) => page.tilePart("AgentTilePicture.qml").createObject(tile, { url: url })
        }

        Connections {
            target: page.lines
            function onCountChanged() { refocus.restart() }
            function onDataChanged() { refocus.restart() }
        }
        // Once the lines changed, after their items were made.
        Timer {
            id: refocus
            interval: 0
            onTriggered: page.restoreFocus()
        }

        // The scroll bar comes after the first frame (the list is usable
        // at once; the bar is for the pointer).
        AfterFirstFrameLoader {
            source: "AgentsScrollBar.qml"
            // The list lays out only a bar it holds (one in the loader stayed
            // a small square at its corner).
            onLoaded: {
                item.parent = list
                list.ScrollBar.vertical = item
            }
        }

        // Scrolls while a drag rests near the top or the bottom.
        Timer {
            interval: 30
            repeat: true
            running: page.dragging
            onTriggered: {
                const y = list.mapFromItem(page, page.dragPoint.x, page.dragPoint.y).y
                const band = 48
                let step = 0
                if (y < band)
                    step = -Math.max(2, (band - y) / 3)
                else if (y > list.height - band)
                    step = Math.max(2, (y - list.height + band) / 3)
                if (step === 0)
                    return
                const top = list.originY - list.topMargin
                const bottom = Math.max(top, list.originY + list.contentHeight + list.bottomMargin - list.height)
                list.contentY = Math.max(top, Math.min(bottom, list.contentY + step))
            }
        }
    }

    // The empty state, made only while there is nothing to list.
    Loader {
        id: emptyPart
        anchors.top: titleBar.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        active: page.controller === null || page.controller.isEmpty
        source: "AgentsEmptyState.qml"
        onLoaded: item.controller = Qt.binding(() => page.controller)
    }

    // The raised copy that follows a drag.
    property string ghostName: ""
    property color ghostColour: Theme.accent
    property string ghostImage: ""
    property bool ghostIsCategory: false
    Loader {
        z: 10
        active: page.dragging
        x: page.dragPoint.x - width / 2
        y: page.dragPoint.y - height / 2
        source: "AgentDragGhost.qml"
        onLoaded: item.page = page
    }

    AfterFirstFrameLoader {
        id: sheetPart
        source: "AgentActionSheet.qml"
    }
    Connections {
        target: sheetPart.item
        ignoreUnknownSignals: true
        function onChosen(agentId, action) { if (page.controller) page.controller.runAgentAction(agentId, action) }
        function onIntroductionRequested(agentId) { if (page.controller) page.controller.showIntroduction(agentId) }
    }
    AfterFirstFrameLoader {
        id: addMenuPart
        source: "AgentsAddMenu.qml"
    }
    Connections {
        target: addMenuPart.item
        ignoreUnknownSignals: true
        function onChosen(action) {
            if (!page.controller)
                return
            if (action === "quick")
                page.controller.openQuickSetup()
            else
                page.controller.openCreatePage()
        }
    }
    AfterFirstFrameLoader {
        id: tileMenuPart
        source: "AgentTileMenu.qml"
        onLoaded: item.controller = Qt.binding(() => page.controller)
    }
    Connections {
        target: tileMenuPart.item
        ignoreUnknownSignals: true
        function onOpenSheetRequested(agentId) { page.openSheet(agentId) }
    }
}
