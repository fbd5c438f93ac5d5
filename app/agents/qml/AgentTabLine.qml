pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Nolu

// One line of the agents tab: a box's top edge with its name chip, a row of
// tiles, an empty box's room, or a box's bottom edge. Nested boxes are drawn
// by the lines they span: each line draws the sides of the boxes around it.
Item {
    id: line
    required property int index
    required property string lineKey
    required property int kind          // 0 header, 1 tiles, 2 empty, 3 footer
    required property int chip          // 0 category, 1 uncategorised, 2 host, 3 none
    required property int depth
    required property string sectionId
    required property string title
    required property var frames
    required property var tiles
    required property bool hasChildren
    required property bool acceptsAgents
    required property real lineHeight
    // The page: its drag state and what a tile or chip asks for.
    required property Item page

    readonly property real margin: 16
    readonly property real inset: 12
    readonly property real padding: 12
    readonly property real radius: Theme.radiusLarge
    readonly property real edgeY: 15
    readonly property int boxes: frames.length
    readonly property bool isHost: chip === 2
    readonly property bool ownBoxHighlighted: page.dropSection !== "" && page.dropSection === sectionId
    // Keyboard focus within the line: -1 the chip, 0.. a tile, -2 none.
    property int focusSlot: -2

    objectName: kind === 0 ? "agentSectionHeader" : kind === 1 ? "agentTileRow" : kind === 3 ? "agentSectionFooter"
                                                                                           : "agentSectionRoom"
    width: ListView.view ? ListView.view.width : 0
    height: lineHeight

    function leftOf(level) { return margin + level * inset }
    function rightOf(level) { return width - margin - level * inset }
    function frameColour(id) { return page.dropSection === id ? Theme.accent : Theme.border }

    // The focusable items of the line: the chip (slot -1) or a tile.
    function slotCount() { return kind === 1 ? tiles.length : (kind === 0 && chip === 0 ? 1 : 0) }
    function slotItem(slot) {
        if (slot === -1)
            return chipItem.visible ? chipItem : null
        return slot >= 0 && slot < tileRepeater.count ? tileRepeater.itemAt(slot) : null
    }
    function firstSlot() { return kind === 1 ? 0 : -1 }

    // What a drag over x (in the line) would drop onto: a tile (its agent,
    // section and index) or the line's section.
    function dropTargetAt(x) {
        if (kind === 1) {
            for (let i = 0; i < tileRepeater.count; ++i) {
                const t = tileRepeater.itemAt(i)
                const left = tileRow.x + t.x - tileRow.spacing / 2
                const right = tileRow.x + t.x + t.width + tileRow.spacing / 2
                if (x >= left && x < right)
                    return { type: "tile", agentId: t.agentId, sectionId: line.sectionId, index: t.tileData.index }
            }
        }
        return { type: "section", sectionId: line.sectionId, acceptsAgents: line.acceptsAgents, chip: line.chip }
    }

    // The sides of the boxes around this line (for a header and a footer:
    // the boxes around its own box).
    Repeater {
        model: line.kind === 1 || line.kind === 2 ? Math.max(0, line.boxes - 1)
                                                  : (line.kind === 0 || line.kind === 3 ? line.boxes : 0)
        delegate: Item {
            id: rail
            required property int index
            anchors.fill: parent
            Rectangle {
                x: line.leftOf(rail.index)
                width: 1
                height: line.height
                color: line.frameColour(line.frames[rail.index])
            }
            Rectangle {
                x: line.rightOf(rail.index) - 1
                width: 1
                height: line.height
                color: line.frameColour(line.frames[rail.index])
            }
        }
    }

    // The own box's sides on a tile row or an empty box's room.
    Item {
        visible: (line.kind === 1 || line.kind === 2) && line.depth >= 0
        anchors.fill: parent
        Rectangle {
            x: line.leftOf(line.depth)
            width: line.ownBoxHighlighted ? 2 : 1
            height: line.height
            color: line.frameColour(line.sectionId)
        }
        Rectangle {
            x: line.rightOf(line.depth) - width
            width: line.ownBoxHighlighted ? 2 : 1
            height: line.height
            color: line.frameColour(line.sectionId)
        }
    }

    // The top edge of the box, rounded, with the chip on it.
    Item {
        visible: line.kind === 0
        x: line.leftOf(line.depth)
        y: line.edgeY
        width: line.rightOf(line.depth) - x
        height: line.height - y
        clip: true
        Rectangle {
            width: parent.width
            height: parent.height + line.radius + 2
            radius: line.radius
            color: Theme.transparent
            border.width: line.ownBoxHighlighted ? 2 : 1
            border.color: line.frameColour(line.sectionId)
        }
    }

    // The bottom edge, and the line a dropped category would land after.
    Item {
        visible: line.kind === 3
        x: line.leftOf(line.depth)
        y: 0
        width: line.rightOf(line.depth) - x
        height: line.height - (line.depth <= 0 ? 12 : 0)
        Item {
            anchors.fill: parent
            clip: true
            Rectangle {
                y: -line.radius - 2
                width: parent.width
                height: parent.height + line.radius + 2
                radius: line.radius
                color: Theme.transparent
                border.width: line.ownBoxHighlighted ? 2 : 1
                border.color: line.frameColour(line.sectionId)
            }
        }
        Rectangle {
            objectName: "categoryDropLine"
            visible: line.page.dropCategoryTarget !== "" && line.page.dropCategoryTarget === line.sectionId
            y: parent.height - 1
            width: parent.width
            height: 3
            radius: 1.5
            color: Theme.accent
        }
    }

    // The name chip on the box's top edge.
    Rectangle {
        id: chipItem
        objectName: "agentSectionChip"
        visible: line.kind === 0
        readonly property bool draggable: line.chip === 0
        readonly property bool beingDragged: line.page.draggedCategoryId !== "" && line.page.draggedCategoryId === line.sectionId
        x: line.leftOf(line.depth) + 12
        y: 2
        height: 26
        width: Math.min(chipRow.implicitWidth + 20, Math.max(60, line.rightOf(line.depth) - x - 12))
        radius: 13
        color: Theme.surface
        border.width: 1
        border.color: line.frameColour(line.sectionId)
        opacity: beingDragged ? 0.4 : 1
        activeFocusOnTab: false
        onActiveFocusChanged: if (activeFocus) line.page.noteFocus(line.index, -1)
        Accessible.role: draggable ? Accessible.Button : Accessible.StaticText
        Accessible.name: line.title
        Accessible.description: draggable ? I18n.t("a11y_agent_category_chip_hint") : ""
        Accessible.focusable: draggable
        Accessible.onPressAction: if (draggable) line.page.openChipMenu(line.sectionId, chipItem.mapToItem(null, 0, chipItem.height))
        Keys.onReturnPressed: line.page.openChipMenu(line.sectionId, chipItem.mapToItem(null, 0, chipItem.height))
        Keys.onEnterPressed: line.page.openChipMenu(line.sectionId, chipItem.mapToItem(null, 0, chipItem.height))
        Keys.onMenuPressed: line.page.openChipMenu(line.sectionId, chipItem.mapToItem(null, 0, chipItem.height))
        Keys.onPressed: event => {
            if (event.key === Qt.Key_F2) {
                line.page.controller.promptRenameCategory(line.sectionId)
                event.accepted = true
            } else if (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier)) {
                line.page.openChipMenu(line.sectionId, chipItem.mapToItem(null, 0, chipItem.height))
                event.accepted = true
            }
        }

        Row {
            id: chipRow
            x: 10
            height: parent.height
            spacing: 4
            TintedSvgIcon {
                visible: chipItem.draggable && !chipItem.beingDragged
                width: 14
                height: 14
                anchors.verticalCenter: parent.verticalCenter
                asset: "assets/icons/drag_handle.svg"
                color: Theme.textMuted
            }
            TintedSvgIcon {
                visible: line.isHost
                width: 14
                height: 14
                anchors.verticalCenter: parent.verticalCenter
                asset: "assets/icons/computer.svg"
                color: Theme.textSecondary
            }
            Text {
                textFormat: Text.PlainText
                Accessible.ignored: true
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, line.width - 120)
                text: line.title
                elide: Text.ElideRight
                color: Theme.textPrimary
                font.pixelSize: Theme.fontBodySmall
                font.weight: Font.DemiBold
            }
        }

        FocusRing { radius: 15 }

        MouseArea {
            anchors.fill: parent
            enabled: chipItem.draggable
            acceptedButtons: Qt.LeftButton | Qt.RightButton
            pressAndHoldInterval: 500
            cursorShape: Qt.OpenHandCursor
            property bool dragging: false
            preventStealing: dragging
            onClicked: mouse => {
                if (mouse.button === Qt.RightButton)
                    line.page.openChipMenu(line.sectionId, mapToItem(null, mouse.x, mouse.y))
            }
            onDoubleClicked: mouse => {
                if (mouse.button === Qt.LeftButton)
                    line.page.controller.promptRenameCategory(line.sectionId)
            }
            onPressAndHold: mouse => {
                if (mouse.button !== Qt.LeftButton)
                    return
                dragging = true
                line.page.startCategoryDrag(line.sectionId, line.title, mapToItem(null, mouse.x, mouse.y))
            }
            onPositionChanged: mouse => { if (dragging) line.page.dragMove(mapToItem(null, mouse.x, mouse.y)) }
            onReleased: mouse => {
                if (!dragging)
                    return
                dragging = false
                line.page.dragDrop(mapToItem(null, mouse.x, mouse.y))
            }
            onCanceled: if (dragging) { dragging = false; line.page.dragCancel() }
        }
    }

    // A row of tiles, centred in its box.
    Row {
        id: tileRow
        visible: line.kind === 1
        spacing: line.depth > 0 ? 6 : 8
        x: {
            const left = line.depth >= 0 ? line.leftOf(line.depth) + line.padding : line.margin
            const right = line.depth >= 0 ? line.rightOf(line.depth) - line.padding : line.width - line.margin
            return left + Math.max(0, (right - left - implicitWidth) / 2)
        }
        y: (line.depth > 0 ? 6 : 8) / 2
        Repeater {
            id: tileRepeater
            model: line.kind === 1 ? line.tiles : []
            delegate: AgentTile {
                required property var modelData
                required property int index
                tileData: modelData
                dragged: line.page.draggedAgentId !== "" && line.page.draggedAgentId === tileData.agentId
                dropBefore: line.page.dropTileAgentId !== "" && line.page.dropTileAgentId === tileData.agentId
                onActivated: line.page.openSheet(agentId)
                onMenuRequested: at => line.page.openTileMenu(agentId, line.sectionId, at)
                onDragStarted: at => {
                    if (!line.isHost)
                        line.page.startAgentDrag(agentId, name, tileData, at)
                }
                onDragMoved: at => line.page.dragMove(at)
                onDragEnded: at => line.page.dragDrop(at)
                onDragCancelled: line.page.dragCancel()
                onActiveFocusChanged: if (activeFocus) line.page.noteFocus(line.index, index)
            }
        }
    }
}
