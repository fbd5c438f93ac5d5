import QtQuick
import Nolu

// The room of an empty box, so that it stays tall enough to drop into.
Item {
    id: part
    required property var line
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
