pragma ComponentBehavior: Bound
import QtQuick
import Nolu

// A row of tiles, centred in its box (or, in the host view, outside any box).
Item {
    id: part
    required property var line
    anchors.fill: parent

    function slotItem(slot) { return slot >= 0 && slot < tileRepeater.count ? tileRepeater.itemAt(slot) : null }
    function dropTargetAt(x) {
        for (let i = 0; i < tileRepeater.count; ++i) {
            const t = tileRepeater.itemAt(i)
            const left = tileRow.x + t.x - tileRow.spacing / 2
            const right = tileRow.x + t.x + t.width + tileRow.spacing / 2
            if (x >= left && x < right)
                return { type: "tile", agentId: t.agentId, sectionId: line.sectionId, index: t.tileData.index, item: t }
        }
        return { type: "section", sectionId: line.sectionId, acceptsAgents: line.acceptsAgents, chip: line.chip }
    }

    // The own box's sides.
    Rectangle {
        visible: line.depth >= 0
        x: line.leftOf(line.depth)
        width: line.ownBoxHighlighted ? 2 : 1
        height: line.height
        color: line.frameColour(line.sectionId)
    }
    Rectangle {
        visible: line.depth >= 0
        x: line.rightOf(line.depth) - width
        width: line.ownBoxHighlighted ? 2 : 1
        height: line.height
        color: line.frameColour(line.sectionId)
    }

    Row {
        id: tileRow
        spacing: line.depth > 0 ? 6 : 8
        x: {
            const left = line.depth >= 0 ? line.leftOf(line.depth) + line.padding : line.margin
            const right = line.depth >= 0 ? line.rightOf(line.depth) - line.padding : line.width - line.margin
            return left + Math.max(0, (right - left - implicitWidth) / 2)
        }
        y: spacing / 2
        Repeater {
            id: tileRepeater
            model: line.tiles
            delegate: AgentTile {
                required property var modelData
                required property int index
                tileData: modelData
                page: line.page
                onActiveFocusChanged: if (activeFocus) line.page.noteFocus(line.index, index)
                onDragStarted: at => {
                    if (line.chip !== 2)
                        line.page.startAgentDrag(agentId, name, tileData, at)
                }
                onMenuRequested: at => line.page.openTileMenu(agentId, line.sectionId, at)
            }
        }
    }
}
