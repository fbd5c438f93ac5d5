import QtQuick
import Nolu

// A box's bottom edge, and the line a dragged category would land after.
Item {
    id: part
    required property var line
    anchors.fill: parent

    Item {
        x: line.leftOf(line.depth)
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
}
