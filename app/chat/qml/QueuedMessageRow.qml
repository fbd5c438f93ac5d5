pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Nolu
import Nolu.Chat

// One message of the queued messages sheet, with its sort gap above it. A
// long press (500 ms) starts dragging a message that has a place in the run
// order; the sheet decides between a new place and a merge.
FocusScope {
    id: row
    required property int index
    required property string eventId
    required property string title
    required property string statusLine
    required property bool held
    required property bool hasPlace
    required property bool cancellable
    required property string holdLabel
    required property string accessibleName
    required property bool canMoveUp
    required property bool canMoveDown
    property var sheet: null
    property ListView list: null
    signal dragStarted(string title, string status, real sceneX, real sceneY)
    signal dragMoved(real sceneX, real sceneY)
    signal dragEnded

    readonly property bool isCurrent: list !== null && list.currentIndex === index
    readonly property bool dragged: sheet !== null && sheet.draggedEventId === eventId
    readonly property bool mergeTarget: sheet !== null && sheet.mergeTargetEventId === eventId
    objectName: "queue_row_" + eventId
    height: gap.height + card.height
    Accessible.role: Accessible.ListItem
    Accessible.name: row.accessibleName
    Accessible.selected: row.isCurrent

    // Where the card is, for the sheet's drop rules (list content coordinates).
    function reportBox() {
        if (row.sheet) row.sheet.setRowBox(row.eventId, row.y + gap.height, card.height)
    }
    onYChanged: reportBox()
    onHeightChanged: reportBox()
    onEventIdChanged: reportBox()
    Component.onCompleted: reportBox()
    Component.onDestruction: if (row.sheet) row.sheet.forgetRowBox(row.eventId)

    Item {
        id: gap
        width: parent.width
        height: 8
        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            x: Theme.spacingLarge
            width: parent.width - 2 * Theme.spacingLarge
            readonly property bool hot: row.sheet !== null && row.sheet.hoverGapIndex === row.index
            height: hot ? 3 : 1
            radius: height / 2
            color: hot ? Theme.accent : Theme.divider
        }
    }

    Rectangle {
        id: card
        y: gap.height
        x: Theme.spacingSmall
        width: parent.width - 2 * Theme.spacingSmall
        height: content.implicitHeight + 12
        radius: Theme.radiusMedium
        opacity: row.dragged ? 0.4 : 1.0
        color: row.mergeTarget ? Qt.alpha(Theme.accent, 0.14) : (row.isCurrent && row.list.activeFocus ? Theme.surfaceMuted : Theme.surface)
        border.width: row.mergeTarget ? 1.5 : (row.isCurrent && row.list.activeFocus ? 2 : 0)
        border.color: Theme.accent

        MouseArea {
            id: press
            anchors.fill: parent
            pressAndHoldInterval: 500
            property bool dragging: false
            function listY(mouse) { return mapToItem(row.list.contentItem, mouse.x, mouse.y).y }
            onClicked: row.list.currentIndex = row.index
            onPressAndHold: mouse => {
                if (!row.sheet || !row.sheet.beginDrag(row.index)) return
                dragging = true
                const s = mapToItem(null, mouse.x, mouse.y)
                row.dragStarted(row.title, row.statusLine, s.x, s.y)
            }
            onPositionChanged: mouse => {
                if (!dragging) return
                row.sheet.moveDrag(listY(mouse))
                const s = mapToItem(null, mouse.x, mouse.y)
                row.dragMoved(s.x, s.y)
            }
            onReleased: mouse => {
                if (!dragging) return
                dragging = false
                row.dragEnded()
                row.sheet.drop(listY(mouse))
            }
            onCanceled: {
                if (!dragging) return
                dragging = false
                row.dragEnded()
                row.sheet.cancelDrag()
            }
        }

        RowLayout {
            id: content
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            anchors.leftMargin: Theme.spacingSmall
            anchors.rightMargin: Theme.spacingTiny
            spacing: 2

            TintedSvgIcon {
                visible: row.hasPlace
                width: 16
                height: 16
                asset: "assets/icons/toolbar_drag.svg"
                color: Theme.textMuted
            }
            ColumnLayout {
                Layout.fillWidth: true
                Layout.leftMargin: row.hasPlace ? 4 : 20
                spacing: 2
                Text {
                    Layout.fillWidth: true
                    text: row.title
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: Theme.textPrimary
                    font.pixelSize: Theme.fontBodyMedium
                    textFormat: Text.PlainText
                }
                Text {
                    Layout.fillWidth: true
                    text: row.statusLine
                    elide: Text.ElideRight
                    color: row.held ? Theme.warningText : Theme.textMuted
                    font.pixelSize: Theme.fontCaption
                    textFormat: Text.PlainText
                }
            }
            ComposerIconButton {
                objectName: "queue_move_up_" + row.eventId
                implicitWidth: 30
                iconSize: 16
                visible: row.hasPlace
                enabled: row.canMoveUp
                iconAsset: "assets/icons/toolbar_arrow_up.svg"
                label: I18n.t("chat_queue_move_up")
                tint: enabled ? Theme.textSecondary : Theme.textDisabled
                onClicked: row.sheet.moveUp(row.index)
            }
            ComposerIconButton {
                objectName: "queue_move_down_" + row.eventId
                implicitWidth: 30
                iconSize: 16
                visible: row.hasPlace
                enabled: row.canMoveDown
                iconAsset: "assets/icons/toolbar_arrow_down.svg"
                label: I18n.t("chat_queue_move_down")
                tint: enabled ? Theme.textSecondary : Theme.textDisabled
                onClicked: row.sheet.moveDown(row.index)
            }
            ComposerIconButton {
                objectName: "queue_hold_" + row.eventId
                implicitWidth: 32
                iconSize: 18
                enabled: row.hasPlace
                iconAsset: row.held ? "assets/icons/toolbar_run.svg" : "assets/icons/toolbar_pause.svg"
                label: row.holdLabel
                tint: enabled ? Theme.textSecondary : Theme.textDisabled
                onClicked: row.sheet.toggleHold(row.index)
            }
            ComposerIconButton {
                objectName: "queue_edit_" + row.eventId
                implicitWidth: 32
                iconSize: 18
                enabled: row.hasPlace
                iconAsset: "assets/icons/edit.svg"
                label: I18n.t("chat_queue_edit")
                tint: enabled ? Theme.textSecondary : Theme.textDisabled
                onClicked: row.sheet.edit(row.index)
            }
            ComposerIconButton {
                objectName: "queue_delete_" + row.eventId
                implicitWidth: 32
                iconSize: 18
                enabled: row.cancellable
                iconAsset: "assets/icons/delete.svg"
                label: I18n.t("chat_queue_delete")
                tint: enabled ? Theme.error : Theme.textDisabled
                onClicked: row.sheet.remove(row.index)
            }
        }
    }
}
