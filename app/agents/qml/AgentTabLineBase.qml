pragma ComponentBehavior: Bound
import QtQuick
import Nolu

// What every line of the agents tab shares: its place in the nested boxes
// (the boxes around it are drawn by their sides on each line they span), the
// page it reports to, and the answers the page asks of a line (its focus
// stops, what a drag over it would drop onto).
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
    required property bool hasChildren
    required property bool acceptsAgents
    required property real lineHeight
    // The page: its drag state and what a tile or chip asks for.
    required property var page

    readonly property real margin: 16
    readonly property real inset: 12
    readonly property real padding: 12
    readonly property real radius: Theme.radiusLarge
    readonly property bool ownBoxHighlighted: page.dropSection !== "" && page.dropSection === sectionId
    // How many of the boxes around the line draw their sides on it.
    property int railCount: frames.length

    width: ListView.view ? ListView.view.width : 0
    height: lineHeight

    function leftOf(level) { return margin + level * inset }
    function rightOf(level) { return width - margin - level * inset }
    function frameColour(id) { return page.dropSection === id ? Theme.accent : Theme.border }

    // The line's focus stops: -1 the chip, 0.. a tile; null for none.
    function slotItem(slot) { return null }
    // What a drag over x (in the line) would drop onto.
    function dropTargetAt(x) {
        return { type: "section", sectionId: line.sectionId, acceptsAgents: line.acceptsAgents, chip: line.chip }
    }

    Repeater {
        model: line.railCount
        delegate: Item {
            id: rail
            required property int index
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
}
