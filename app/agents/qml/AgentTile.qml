import QtQuick
import Nolu

// One agent on the agents tab: its face (the avatar with the provider tag,
// the online dot of an agent-API agent and the "main" badge, the name under
// it) and, when the agent has one, its picture over the avatar. A click opens
// its sheet, a right-click its menu, a long press starts a drag. The keys of
// the focused tile are the list's (Enter, the Menu key, arrows, Ctrl+arrows);
// the focus ring, the drop bar and the name tooltip are the page's, lent to
// the tile that needs them.
MouseArea {
    id: tile
    objectName: "agentTile"
    // The tile map of the line (AgentsTabModel::tileMap).
    property var tileData: ({})
    property var page: null
    readonly property string agentId: tileData.agentId || ""
    readonly property string name: tileData.name || ""
    readonly property bool dragged: page !== null && page.draggedAgentId !== "" && page.draggedAgentId === agentId
    property bool dragging: false
    signal dragStarted(point at)
    signal menuRequested(point at)

    width: 64
    height: 88
    opacity: dragged ? 0.3 : 1
    acceptedButtons: Qt.LeftButton | Qt.RightButton
    pressAndHoldInterval: 500
    hoverEnabled: true
    cursorShape: Qt.PointingHandCursor
    preventStealing: dragging
    // The name says it all (made with the line); the hint is the page's.
    Accessible.role: Accessible.Button
    Accessible.name: tileData.accessibleName || name
    Accessible.description: page ? page.tileHint : ""
    Accessible.focusable: true
    Accessible.onPressAction: if (page) page.openSheet(agentId)

    // What the tile shows, drawn once per content (AgentFaceImages); the
    // picture, when the agent has one, is made over the avatar.
    Image {
        width: 64
        height: 88
        // Drawn again in the other theme's colours after a switch.
        source: tile.tileData.face ? tile.tileData.face + (Theme.dark ? "/dark" : "") : ""
        sourceSize.width: tile.page ? tile.page.faceSize : 64
        smooth: false
    }

    Component.onCompleted: if (page) page.addTileParts(tile)

    onContainsMouseChanged: if (page) page.hoverTile(containsMouse && !dragging ? tile : null)
    onClicked: mouse => {
        if (mouse.button === Qt.RightButton)
            tile.menuRequested(mapToItem(null, mouse.x, mouse.y))
        else if (!dragging && page)
            page.openSheet(agentId)
    }
    onPressAndHold: mouse => {
        if (mouse.button !== Qt.LeftButton)
            return
        dragging = true
        if (page)
            page.hoverTile(null)
        tile.dragStarted(mapToItem(null, mouse.x, mouse.y))
    }
    onPositionChanged: mouse => {
        if (dragging && page)
            page.dragMove(mapToItem(null, mouse.x, mouse.y))
    }
    onReleased: mouse => {
        if (!dragging)
            return
        dragging = false
        if (page)
            page.dragDrop(mapToItem(null, mouse.x, mouse.y))
    }
    onCanceled: {
        if (dragging) {
            dragging = false
            if (page)
                page.dragCancel()
        }
    }
}
