import QtQuick
import Nolu

// A box's bottom edge, and the line a dragged category would land after.
Item {
    id: part
    required property AgentTabLineBase line
    anchors.fill: parent

    Item {
        x: part.line.leftOf(part.line.depth)
        width: part.line.rightOf(part.line.depth) - x
        height: part.line.height - (part.line.depth <= 0 ? 12 : 0)
        Item {
            anchors.fill: parent
            clip: true
            Rectangle {
                y: -part.line.radius - 2
                width: parent.width
                height: parent.height + part.line.radius + 2
                radius: part.line.radius
                color: Theme.transparent
                border.width: part.line.ownBoxHighlighted ? 2 : 1
                border.color: part.line.frameColour(part.line.sectionId)
            }
        }
        Rectangle {
            objectName: "categoryDropLine"
            visible: part.line.page.dropCategoryTarget !== "" && part.line.page.dropCategoryTarget === part.line.sectionId
            y: parent.height - 1
            width: parent.width
            height: 3
            radius: 1.5
            color: Theme.accent
        }
    }
}
