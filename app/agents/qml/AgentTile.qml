import QtQuick
import QtQuick.Controls
import Nolu

// One agent on the agents tab: its avatar with the provider tag (and the
// online dot of an agent-API agent) in the top-left corner and the "main"
// badge in the bottom-right one, its name below. A click opens its sheet, a
// right-click (or the Menu key) its menu; a long press starts a drag.
Item {
    id: tile
    objectName: "agentTile"
    // The tile map of the line (AgentsTabModel::tileMap).
    property var tileData: ({})
    // The page's drag state, read for the faded look and the drop bar.
    property bool dragged: false
    property bool dropBefore: false
    readonly property string agentId: tileData.agentId || ""
    readonly property string name: tileData.name || ""
    signal activated()
    signal menuRequested(point at)
    signal dragStarted(point at)
    signal dragMoved(point at)
    signal dragEnded(point at)
    signal dragCancelled()

    width: 64
    height: 88
    opacity: dragged ? 0.3 : 1
    activeFocusOnTab: false
    Accessible.role: Accessible.Button
    Accessible.name: {
        let parts = [name]
        if (tileData.showTag)
            parts.push(tileData.label, I18n.t(tileData.online ? "ai_agent_status_online" : "ai_agent_status_offline"))
        if (tileData.isMain)
            parts.push(I18n.t("ai_agent_status_main"))
        return parts.join(", ")
    }
    Accessible.description: I18n.t("a11y_agent_tile_hint")
    Accessible.focusable: true
    Accessible.onPressAction: tile.activated()
    Keys.onReturnPressed: tile.activated()
    Keys.onEnterPressed: tile.activated()
    Keys.onSpacePressed: tile.activated()
    Keys.onMenuPressed: tile.menuRequested(tile.mapToItem(null, width / 2, height / 2))
    Keys.onPressed: event => {
        if (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier)) {
            tile.menuRequested(tile.mapToItem(null, width / 2, height / 2))
            event.accepted = true
        }
    }

    ToolTip.visible: hover.hovered && !dragArea.dragging
    ToolTip.delay: 700
    ToolTip.text: tile.name

    Rectangle {
        // Where a dragged agent would land: before this tile.
        visible: tile.dropBefore
        x: -6
        y: 0
        width: 4
        height: 64
        radius: 2
        color: Theme.accent
    }

    AppAvatar {
        id: avatar
        size: 64
        name: tile.name
        colour: tile.tileData.colour || Theme.accent
        imageUrl: tile.tileData.avatarUrl || ""
    }

    // Provider tag, with the online dot for agent-API agents.
    Rectangle {
        visible: tile.tileData.showTag === true
        x: 2
        y: 2
        height: 16
        width: Math.min(60, tagRow.implicitWidth + 8)
        radius: 8
        color: Theme.scrim
        Row {
            id: tagRow
            x: 4
            height: parent.height
            spacing: 3
            Rectangle {
                width: 7
                height: 7
                radius: 3.5
                anchors.verticalCenter: parent.verticalCenter
                color: tile.tileData.online ? Theme.success : Theme.warning
            }
            Text {
                textFormat: Text.PlainText
                Accessible.ignored: true
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, 46)
                text: tile.tileData.label || ""
                elide: Text.ElideRight
                color: Theme.onAccent
                font.pixelSize: Theme.fontCaption
            }
        }
    }

    Rectangle {
        visible: tile.tileData.isMain === true
        x: 64 - width - 2
        y: 64 - height - 2
        height: 16
        width: mainText.implicitWidth + 8
        radius: 4
        color: Theme.accent
        Text {
            id: mainText
            textFormat: Text.PlainText
            Accessible.ignored: true
            anchors.centerIn: parent
            text: I18n.t("ai_agent_status_main")
            color: Theme.onAccent
            font.pixelSize: Theme.fontCaption
        }
    }

    Text {
        textFormat: Text.PlainText
        Accessible.ignored: true
        y: 68
        width: 64
        horizontalAlignment: Text.AlignHCenter
        text: tile.name
        elide: Text.ElideRight
        maximumLineCount: 1
        color: Theme.textPrimary
        font.pixelSize: Theme.fontBodySmall
    }

    FocusRing {
        anchors.fill: undefined
        x: -3
        y: -3
        width: 70
        height: 86
    }

    HoverHandler {
        id: hover
        cursorShape: Qt.PointingHandCursor
    }

    MouseArea {
        id: dragArea
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        pressAndHoldInterval: 500
        property bool dragging: false
        preventStealing: dragging
        onClicked: mouse => {
            if (mouse.button === Qt.RightButton)
                tile.menuRequested(mapToItem(null, mouse.x, mouse.y))
            else if (!dragging)
                tile.activated()
        }
        onPressAndHold: mouse => {
            if (mouse.button !== Qt.LeftButton)
                return
            dragging = true
            tile.dragStarted(mapToItem(null, mouse.x, mouse.y))
        }
        onPositionChanged: mouse => {
            if (dragging)
                tile.dragMoved(mapToItem(null, mouse.x, mouse.y))
        }
        onReleased: mouse => {
            if (!dragging)
                return
            dragging = false
            tile.dragEnded(mapToItem(null, mouse.x, mouse.y))
        }
        onCanceled: {
            if (dragging) {
                dragging = false
                tile.dragCancelled()
            }
        }
    }
}
