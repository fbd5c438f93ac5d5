import QtQuick
import QtQuick.Controls
import Nolu

// One client type of the agent toolbar card: its icon and status dot, its
// label and what is deployed or installed; a click or Return/Space opens the
// type's add-agent dialog.
AbstractButton {
    id: chip
    property var group: ({})
    signal activated()
    objectName: "clientTypeChip_" + (group.typeId || "")
    width: 146
    padding: 12
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.Button
    Accessible.name: (group.label || "") + ", " + (group.detail || "")
    Keys.onReturnPressed: chip.activated()
    Keys.onEnterPressed: chip.activated()
    onClicked: chip.activated()

    background: Rectangle {
        radius: 12
        color: chip.down ? Theme.surfaceSunken : (chip.hovered ? Theme.surfaceMuted : Theme.transparent)
        border.color: Theme.outline
        border.width: 1
        FocusRing {
            anchors.margins: -2
            focused: chip.activeFocus
        }
    }
    contentItem: Column {
        spacing: 0
        Item {
            width: parent.width
            height: 34
            ClientTypeIcon {
                size: 34
                asset: chip.group.iconAsset || ""
                monochrome: !!chip.group.monochrome
            }
            Rectangle {
                objectName: "clientTypeStatusDot"
                anchors.right: parent.right
                width: 9
                height: 9
                radius: 4.5
                color: chip.group.statusColor || Theme.textHint
            }
        }
        Item { width: 1; height: 10 }
        Text {
            width: parent.width
            text: chip.group.label || ""
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            color: Theme.textPrimary
            font.pixelSize: 13
            font.weight: Font.DemiBold
            Accessible.ignored: true
        }
        Item { width: 1; height: 3 }
        Text {
            objectName: "clientTypeDetail"
            width: parent.width
            text: chip.group.detail || ""
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            color: Theme.textSecondary
            font.pixelSize: 11
            Accessible.ignored: true
        }
    }
}
