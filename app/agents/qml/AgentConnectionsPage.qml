pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Nolu
import Nolu.Agents

// "/agent/conn-security": an agent-API agent's block list and its recent
// client connections; a connection's address can be banned (after a
// confirmation), a ban lifted. Pull down or F5 reloads.
AgentAccessPageFrame {
    id: page
    objectName: "agentConnectionsPage"
    property AgentConnectionsController controller: route ? route.object("agentConnectionsController") : null
    readonly property bool agentApi: controller !== null && controller.isAgentApi
    title: I18n.t("ai_agent_conn_title")
    note: controller !== null && !agentApi ? I18n.t("ai_agent_conn_provider_unsupported") : ""
    busy: controller !== null && (controller.loading || controller.resolving)
    refreshable: agentApi
    onRefreshRequested: if (controller) controller.refresh()

    // The header card.
    Rectangle {
        width: page.contentWidth
        height: header.height + 2 * Theme.spacingLarge
        radius: Theme.radiusCard
        color: Theme.surface
        border.color: Theme.border
        Column {
            id: header
            x: Theme.spacingLarge
            y: Theme.spacingLarge
            width: parent.width - 2 * Theme.spacingLarge
            spacing: Theme.spacingSmall
            Text {
                textFormat: Text.PlainText
                width: parent.width
                elide: Text.ElideRight
                text: page.controller && page.controller.agentName !== "" ? page.controller.agentName : "-"
                color: Theme.textPrimary
                font.pixelSize: Theme.fontTitleMedium
                font.weight: Font.Bold
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Text {
                textFormat: Text.PlainText
                width: parent.width
                wrapMode: Text.Wrap
                lineHeight: 1.4
                text: I18n.t("ai_agent_conn_hint")
                color: Theme.textSecondary
                font.pixelSize: Theme.fontBodyMedium
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }

    AgentSectionTitle { width: page.contentWidth; text: I18n.t("ai_agent_conn_blocklist_title") }
    Text {
        objectName: "agentBlocklistEmpty"
        visible: page.controller !== null && page.controller.banRows.length === 0
        textFormat: Text.PlainText
        width: page.contentWidth
        wrapMode: Text.Wrap
        text: I18n.t("ai_agent_conn_blocklist_empty")
        color: Theme.textMuted
        font.pixelSize: Theme.fontBodyMedium
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    Repeater {
        model: page.controller ? page.controller.banRows : []
        delegate: Rectangle {
            id: banCard
            required property var modelData
            objectName: "agentBanRule"
            property string ip: modelData.ip
            width: page.contentWidth
            height: Math.max(56, banText.height + 2 * Theme.spacingMedium)
            radius: Theme.radiusCard
            color: Theme.surface
            border.color: Theme.border
            Accessible.role: Accessible.ListItem
            Accessible.name: modelData.ip
            TintedSvgIcon {
                id: banIcon
                x: Theme.spacingLarge
                anchors.verticalCenter: parent.verticalCenter
                asset: "assets/icons/toolbar_ban.svg"
                color: Theme.error
            }
            Column {
                id: banText
                anchors.left: banIcon.right
                anchors.leftMargin: Theme.spacingMedium
                anchors.right: unban.left
                anchors.rightMargin: Theme.spacingSmall
                anchors.verticalCenter: parent.verticalCenter
                Text {
                    textFormat: Text.PlainText
                    width: parent.width
                    elide: Text.ElideRight
                    text: banCard.modelData.ip
                    color: Theme.textPrimary
                    font.pixelSize: Theme.fontBodyLarge
                    font.weight: Font.DemiBold
                    Accessible.ignored: true
                }
                Text {
                    textFormat: Text.PlainText
                    visible: text !== ""
                    width: parent.width
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    text: banCard.modelData.remark
                    color: Theme.textSecondary
                    font.pixelSize: Theme.fontBodySmall
                    Accessible.ignored: true
                }
            }
            AgentTextButton {
                id: unban
                objectName: "agentUnbanButton"
                anchors.right: parent.right
                anchors.rightMargin: Theme.spacingSmall
                anchors.verticalCenter: parent.verticalCenter
                text: I18n.t("ai_agent_conn_unban")
                Accessible.description: banCard.modelData.ip
                enabled: page.controller !== null
                waiting: page.controller !== null && page.controller.busy
                onClicked: page.controller.liftBan(banCard.modelData.id)
            }
        }
    }

    AgentSectionTitle { width: page.contentWidth; text: I18n.t("ai_agent_conn_history_title") }
    Text {
        objectName: "agentHistoryEmpty"
        visible: page.controller !== null && page.controller.logRows.length === 0
        textFormat: Text.PlainText
        width: page.contentWidth
        wrapMode: Text.Wrap
        text: I18n.t("ai_agent_conn_history_empty")
        color: Theme.textMuted
        font.pixelSize: Theme.fontBodyMedium
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    Repeater {
        model: page.controller ? page.controller.logRows : []
        delegate: Rectangle {
            id: logCard
            required property var modelData
            objectName: "agentConnectionLog"
            property string ip: modelData.ip
            property bool banned: modelData.banned
            width: page.contentWidth
            height: logColumn.height + 2 * Theme.spacingMedium
            radius: Theme.radiusCard
            color: Theme.surface
            border.color: Theme.border
            Accessible.role: Accessible.ListItem
            Accessible.name: (modelData.ip !== "" ? modelData.ip : "-") + ", "
                             + (modelData.online ? I18n.t("ai_agent_conn_online") : I18n.t("ai_agent_conn_offline"))
            Accessible.description: modelData.time
            Column {
                id: logColumn
                x: Theme.spacingLarge
                y: Theme.spacingMedium
                width: parent.width - 2 * Theme.spacingLarge
                spacing: Theme.spacingXSmall
                Flow {
                    width: parent.width
                    spacing: Theme.spacingSmall
                    Text {
                        textFormat: Text.PlainText
                        text: logCard.modelData.ip !== "" ? logCard.modelData.ip : "-"
                        color: Theme.textPrimary
                        font.pixelSize: 15
                        font.weight: Font.Bold
                        Accessible.ignored: true
                    }
                    AgentStatusChip {
                        text: logCard.modelData.online ? I18n.t("ai_agent_conn_online") : I18n.t("ai_agent_conn_offline")
                        tint: logCard.modelData.online ? Theme.accent : Theme.textMuted
                    }
                    AgentStatusChip {
                        visible: logCard.modelData.geoChanged
                        text: I18n.t("ai_agent_conn_geo_changed")
                        tint: Theme.warning
                    }
                }
                AgentIconLine {
                    width: parent.width
                    iconAsset: "assets/icons/globe.svg"
                    text: logCard.modelData.location !== "" ? logCard.modelData.location : I18n.t("ai_agent_conn_unknown")
                }
                AgentIconLine {
                    visible: logCard.modelData.clientType !== ""
                    width: parent.width
                    iconAsset: "assets/icons/computer.svg"
                    text: logCard.modelData.clientType
                }
                AgentIconLine {
                    width: parent.width
                    iconAsset: "assets/icons/timer.svg"
                    text: logCard.modelData.time
                }
                Item {
                    width: parent.width
                    height: logCard.modelData.ip === "" ? 0 : Math.max(banButton.implicitHeight, bannedText.implicitHeight)
                    visible: logCard.modelData.ip !== ""
                    Text {
                        id: bannedText
                        objectName: "agentAlreadyBanned"
                        visible: logCard.modelData.banned
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        textFormat: Text.PlainText
                        text: I18n.t("ai_agent_conn_already_banned")
                        color: Theme.error
                        font.pixelSize: Theme.fontBodyMedium
                        font.weight: Font.DemiBold
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    AgentTextButton {
                        id: banButton
                        objectName: "agentBanButton"
                        visible: !logCard.modelData.banned
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        text: I18n.t("ai_agent_conn_ban")
                        iconAsset: "assets/icons/toolbar_ban.svg"
                        tint: Theme.error
                        Accessible.description: logCard.modelData.ip
                        enabled: page.controller !== null
                        waiting: page.controller !== null && page.controller.busy
                        onClicked: page.controller.askToBan(logCard.modelData.ip)
                    }
                }
            }
        }
    }
}
