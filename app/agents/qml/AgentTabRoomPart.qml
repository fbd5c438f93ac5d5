import QtQuick
import Nolu

// The room of an empty box, so that it stays tall enough to drop into.
Item {
    id: part
    required property AgentTabLineBase line
    anchors.fill: parent

    Rectangle {
        x: part.line.leftOf(part.line.depth)
        width: part.line.ownBoxHighlighted ? 2 : 1
        height: part.line.height
        color: part.line.frameColour(part.line.sectionId)
    }
    Rectangle {
        x: part.line.rightOf(part.line.depth) - width
        width: part.line.ownBoxHighlighted ? 2 : 1
        height: part.line.height
        color: part.line.frameColour(part.line.sectionId)
    }
}
