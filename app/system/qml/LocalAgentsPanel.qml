pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Nolu
import Nolu.System

// The agent toolbar card of the status tab: the agent clients of this
// machine grouped by client type, each chip opening its add-agent dialog.
Rectangle {
    id: panel
    objectName: "localAgentsPanel"
    readonly property LocalAgentsPanelState state_: SystemViews.agentsPanel(panel)
    implicitHeight: column.height + 32
    radius: 12
    color: Theme.surface
    border.color: Theme.border
    border.width: 1

    Column {
        id: column
        x: 16
        y: 16
        width: parent.width - 32
        spacing: 12

        Item {
            width: parent.width
            height: 32
            TintedSvgIcon {
                id: headerIcon
                width: 18
                height: 18
                anchors.verticalCenter: parent.verticalCenter
                asset: "assets/icons/toolbar_terminal.svg"
                color: Theme.accent
            }
            Text {
                anchors.left: headerIcon.right
                anchors.leftMargin: 8
                anchors.right: probeSlot.left
                anchors.verticalCenter: parent.verticalCenter
                text: I18n.t("system_agent_toolbar")
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: Theme.textPrimary
                font.pixelSize: 14
                font.weight: Font.DemiBold
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Item {
                id: probeSlot
                anchors.right: parent.right
                width: 32
                height: 32
                BusyIndicator {
                    objectName: "localAgentsProbing"
                    anchors.centerIn: parent
                    width: 18
                    height: 18
                    visible: panel.state_.probing
                    running: visible
                    Accessible.name: I18n.t("common_loading")
                }
                AppToolButton {
                    objectName: "localAgentsReprobe"
                    anchors.fill: parent
                    padding: 0
                    visible: !panel.state_.probing
                    icon.source: "qrc:/assets/icons/refresh.svg"
                    icon.width: 18
                    icon.height: 18
                    Accessible.name: I18n.t("system_re_probe")
                    ToolTip.visible: hovered || (activeFocus && KeyboardFocus.ringsShown)
                    ToolTip.text: I18n.t("system_re_probe")
                    onClicked: panel.state_.reprobe()
                }
            }
        }

        Text {
            objectName: "localAgentsHint"
            visible: text !== ""
            width: parent.width
            topPadding: 8
            bottomPadding: 8
            text: panel.state_.emptyHint
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.textSecondary
            font.pixelSize: 13
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        Flow {
            width: parent.width
            spacing: 10
            visible: panel.state_.groups.length > 0
            Repeater {
                model: panel.state_.groups
                delegate: ClientTypeChip {
                    required property var modelData
                    group: modelData
                    onActivated: panel.state_.openAgentTypeDialog(modelData.typeId)
                }
            }
        }
    }
}
