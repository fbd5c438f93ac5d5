import QtQuick
import Nolu
import Nolu.Agents

// A box's top edge with its name chip: a category's chip can be dragged
// (long press), renamed (double click) and opens its menu (right-click).
Item {
    id: part
    required property AgentTabLineBase line
    anchors.fill: parent
    readonly property real edgeY: 15

    function slotItem(slot) { return slot === -1 && chipItem.draggable ? chipItem : null }

    Item {
        x: part.line.leftOf(part.line.depth)
        y: part.edgeY
        width: part.line.rightOf(part.line.depth) - x
        height: part.line.height - y
        clip: true
        Rectangle {
            width: parent.width
            height: parent.height + part.line.radius + 2
            radius: part.line.radius
            color: Theme.transparent
            border.width: part.line.ownBoxHighlighted ? 2 : 1
            border.color: part.line.frameColour(part.line.sectionId)
        }
    }

    Rectangle {
        id: chipItem
        objectName: "agentSectionChip"
        readonly property bool draggable: part.line.chip === 0
        readonly property bool beingDragged: part.line.page.draggedCategoryId !== ""
                                             && part.line.page.draggedCategoryId === part.line.sectionId
        readonly property string sectionId: part.line.sectionId
        x: part.line.leftOf(part.line.depth) + 12
        y: 2
        height: 26
        width: Math.min(chipRow.implicitWidth + 20, Math.max(60, part.line.rightOf(part.line.depth) - x - 12))
        radius: 13
        color: Theme.surface
        border.width: 1
        border.color: part.line.frameColour(part.line.sectionId)
        opacity: beingDragged ? 0.4 : 1
        Accessible.role: draggable ? Accessible.Button : Accessible.StaticText
        Accessible.name: part.line.title
        Accessible.description: draggable ? I18n.t("a11y_agent_category_chip_hint") : ""
        Accessible.focusable: draggable
        Accessible.onPressAction: if (draggable) part.line.page.openChipMenu(part.line.sectionId, chipItem.mapToItem(null, 0, chipItem.height))
        onActiveFocusChanged: if (activeFocus) part.line.page.noteFocus(part.line.index, -1)

        Row {
            id: chipRow
            x: 10
            height: parent.height
            spacing: 4
            AgentDragDots {
                visible: chipItem.draggable && !chipItem.beingDragged
                width: visible ? 14 : 0
                height: 14
                anchors.verticalCenter: parent.verticalCenter
                color: Theme.textMuted
            }
            Loader {
                active: part.line.chip === 2
                anchors.verticalCenter: parent.verticalCenter
                sourceComponent: TintedSvgIcon {
                    width: 14
                    height: 14
                    asset: "assets/icons/computer.svg"
                    color: Theme.textSecondary
                }
            }
            Text {
                textFormat: Text.PlainText
                Accessible.ignored: true
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, part.line.width - 120)
                text: part.line.title
                elide: Text.ElideRight
                color: Theme.textPrimary
                font.pixelSize: Theme.fontBodySmall
                font.weight: Font.DemiBold
            }
        }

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
                    part.line.page.openChipMenu(part.line.sectionId, mapToItem(null, mouse.x, mouse.y))
            }
            onDoubleClicked: mouse => {
                if (mouse.button === Qt.LeftButton)
                    part.line.page.controller.promptRenameCategory(part.line.sectionId)
            }
            onPressAndHold: mouse => {
                if (mouse.button !== Qt.LeftButton)
                    return
                dragging = true
                part.line.page.startCategoryDrag(part.line.sectionId, part.line.title, mapToItem(null, mouse.x, mouse.y))
            }
            onPositionChanged: mouse => { if (dragging) part.line.page.dragMove(mapToItem(null, mouse.x, mouse.y)) }
            onReleased: mouse => {
                if (!dragging)
                    return
                dragging = false
                part.line.page.dragDrop(mapToItem(null, mouse.x, mouse.y))
            }
            onCanceled: if (dragging) { dragging = false; part.line.page.dragCancel() }
        }
    }
}
