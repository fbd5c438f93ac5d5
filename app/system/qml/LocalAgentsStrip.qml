pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Nolu
import Nolu.System

// The thin row of agent client icons above the home tabs: one button per
// client type, with the count of its probed agents; nothing when there is
// no client type to show.
Rectangle {
    id: strip
    objectName: "localAgentsStrip"
    readonly property LocalAgentsPanelState state_: SystemViews.agentsPanel(strip)
    readonly property bool shown: state_.groups.length > 0
    implicitHeight: shown ? 52 : 0
    visible: shown
    color: Theme.surface

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: Theme.divider
    }
    ListView {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        anchors.topMargin: 6
        anchors.bottomMargin: 6
        orientation: ListView.Horizontal
        spacing: 4
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        activeFocusOnTab: true
        keyNavigationEnabled: true
        model: strip.state_.groups
        Accessible.role: Accessible.List
        Accessible.name: I18n.t("system_agent_toolbar")
        delegate: AbstractButton {
            id: button
            required property var modelData
            required property int index
            objectName: "stripClient_" + modelData.typeId
            width: 40
            height: 40
            focusPolicy: Qt.NoFocus
            Accessible.role: Accessible.Button
            Accessible.name: modelData.label
            ToolTip.visible: hovered || (ListView.isCurrentItem && row.activeFocus && KeyboardFocus.ringsShown)
            ToolTip.text: modelData.label
            onClicked: strip.state_.openAgentTypeDialog(modelData.typeId)
            background: Rectangle {
                radius: 8
                color: button.down ? Theme.surfaceSunken : (button.hovered ? Theme.surfaceMuted : Theme.transparent)
                FocusRing {
                    anchors.margins: 1
                    focused: button.ListView.isCurrentItem && row.activeFocus
                }
            }
            contentItem: Item { }
            ClientTypeIcon {
                anchors.centerIn: parent
                size: 36
                framed: false
                asset: button.modelData.iconAsset
                monochrome: button.modelData.monochrome
            }
            Rectangle {
                objectName: "stripBadge"
                visible: button.modelData.probedCount > 0
                anchors.right: parent.right
                anchors.top: parent.top
                width: Math.max(16, badgeText.implicitWidth + 6)
                height: 16
                radius: 8
                color: Theme.accentSurface
                Text {
                    id: badgeText
                    anchors.centerIn: parent
                    text: String(button.modelData.probedCount)
                    textFormat: Text.PlainText
                    color: Theme.textPrimary
                    font.pixelSize: button.modelData.probedCount < 10 ? 9 : 8
                    font.weight: Font.Bold
                }
            }
        }
        Keys.onReturnPressed: if (currentItem) strip.state_.openAgentTypeDialog(strip.state_.groups[currentIndex].typeId)
        Keys.onSpacePressed: if (currentItem) strip.state_.openAgentTypeDialog(strip.state_.groups[currentIndex].typeId)
    }
}
