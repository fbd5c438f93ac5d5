pragma ComponentBehavior: Bound
import QtQuick
import Nolu

// A row of tiles, centred in its box (or, in the host view, outside any box).
Item {
    id: part
    required property AgentTabLine line
    anchors.fill: parent

    function slotItem(slot) { return slot >= 0 && slot < tileRepeater.count ? tileRepeater.itemAt(slot) : null }
    function dropTargetAt(x) {
        for (let i = 0; i < tileRepeater.count; ++i) {
            const t = tileRepeater.itemAt(i)
            const left = tileRow.x + t.x - tileRow.spacing / 2
            const right = tileRow.x + t.x + t.width + tileRow.spacing / 2
            if (x >= left && x < right)
                return { type: "tile", agentId: t.agentId, sectionId: part.line.sectionId, index: t.tileData.index, item: t }
        }
        return { type: "section", sectionId: part.line.sectionId, acceptsAgents: part.line.acceptsAgents, chip: part.line.chip }
    }

    // The own box's sides.
    Rectangle {
        visible: part.line.depth >= 0
        x: part.line.leftOf(part.line.depth)
        width: part.line.ownBoxHighlighted ? 2 : 1
        height: part.line.height
        color: part.line.frameColour(part.line.sectionId)
    }
    Rectangle {
        visible: part.line.depth >= 0
        x: part.line.rightOf(part.line.depth) - width
        width: part.line.ownBoxHighlighted ? 2 : 1
        height: part.line.height
        color: part.line.frameColour(part.line.sectionId)
    }

    Row {
        id: tileRow
        spacing: part.line.depth > 0 ? 6 : 8
        x: {
            const left = part.line.depth >= 0 ? part.line.leftOf(part.line.depth) + part.line.padding : part.line.margin
            const right = part.line.depth >= 0 ? part.line.rightOf(part.line.depth) - part.line.padding : part.line.width - part.line.margin
            return left + Math.max(0, (right - left - implicitWidth) / 2)
        }
        y: spacing / 2
        Repeater {
            id: tileRepeater
            model: part.line.tiles
            delegate: AgentTile {
                required property var modelData
                required property int index
                tileData: modelData
                page: part.line.page
                onActiveFocusChanged: if (activeFocus) part.line.page.noteFocus(part.line.index, index)
                onDragStarted: at => {
                    if (part.line.chip !== 2)
                        part.line.page.startAgentDrag(agentId, name, tileData, at)
                }
                onMenuRequested: at => part.line.page.openTileMenu(agentId, part.line.sectionId, at)
            }
        }
    }
}
