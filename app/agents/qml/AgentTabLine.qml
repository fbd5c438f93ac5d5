import QtQuick
import Nolu

// One line of the agents tab: a box's top edge with its chip, a row of
// tiles, an empty box's room or a box's bottom edge; the part of its kind is
// made for it.
AgentTabLineBase {
    id: line
    required property var tiles
    objectName: kind === 0 ? "agentSectionHeader" : kind === 1 ? "agentTileRow"
                                                  : kind === 2 ? "agentSectionRoom" : "agentSectionFooter"
    railCount: kind === 1 || kind === 2 ? Math.max(0, frames.length - 1) : frames.length

    function slotItem(slot) { return part && part.slotItem ? part.slotItem(slot) : null }
    function dropTargetAt(x) {
        if (part && part.dropTargetAt)
            return part.dropTargetAt(x)
        return { type: "section", sectionId: line.sectionId, acceptsAgents: line.acceptsAgents, chip: line.chip }
    }

    // The part of the line's kind, made with the line from the page's
    // component of that kind (no loader per line).
    property var part: null
    Component.onCompleted: part = page.linePart(kind).createObject(line, { line: line })
}
