pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Nolu
import Nolu.Agents

// "/agent/scopes": the scopes the server offers an agent-API agent, the
// granted ones checked; check all, clear all, and save at the bottom.
AgentAccessPageFrame {
    id: page
    objectName: "agentScopesPage"
    property AgentScopesController controller: route ? route.object("agentScopesController") : null
    readonly property bool agentApi: controller !== null && controller.isAgentApi
    title: I18n.t("ai_agent_scope_title")
    note: controller !== null && !agentApi ? I18n.t("ai_agent_scope_provider_unsupported") : ""
    busy: controller !== null && (controller.loading || controller.resolving)

    bottomBar: Rectangle {
        width: page.width
        height: page.agentApi ? 44 + 2 * Theme.spacingMedium : 0
        visible: page.agentApi
        color: Theme.surface
        Rectangle { width: parent.width; height: 1; color: Theme.border }
        AgentFilledButton {
            objectName: "agentScopesSave"
            anchors.centerIn: parent
            width: Math.min(parent.width - 2 * Theme.pagePadding, 760)
            text: I18n.t("common_save")
            busy: page.controller !== null && page.controller.busy
            enabled: page.controller !== null
            waiting: page.controller !== null && page.controller.loading
            onClicked: page.controller.saveScopes()
        }
    }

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
                wrapMode: Text.WrapAnywhere
                text: I18n.t("ai_agent_api_agent_id") + ": " + (page.controller ? page.controller.agentId : "")
                color: Theme.textSecondary
                font.pixelSize: Theme.fontBodySmall
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Text {
                textFormat: Text.PlainText
                width: parent.width
                wrapMode: Text.Wrap
                text: I18n.t("ai_agent_scope_hint")
                color: Theme.textSecondary
                font.pixelSize: Theme.fontBodyMedium
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }

    Row {
        spacing: Theme.spacingSmall
        AgentTextButton {
            objectName: "agentScopesSelectAll"
            text: I18n.t("ai_agent_scope_select_all")
            onClicked: page.controller.selectAll()
        }
        AgentTextButton {
            objectName: "agentScopesClearAll"
            text: I18n.t("ai_agent_scope_clear_all")
            onClicked: page.controller.clearAll()
        }
    }

    Repeater {
        model: page.controller ? page.controller.rows : []
        delegate: Rectangle {
            id: scopeCard
            required property var modelData
            objectName: "agentScopeRow"
            property string key: modelData.key
            property bool checked: page.controller !== null && page.controller.selectedKeys.indexOf(modelData.key) >= 0
            width: page.contentWidth
            height: Math.max(56, texts.height + 2 * Theme.spacingMedium)
            radius: Theme.radiusCard
            color: Theme.surface
            border.color: box.visualFocus ? Theme.accent : Theme.border
            Column {
                id: texts
                anchors.left: parent.left
                anchors.leftMargin: Theme.spacingLarge
                anchors.right: box.left
                anchors.rightMargin: Theme.spacingSmall
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                Text {
                    textFormat: Text.PlainText
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: scopeCard.modelData.label
                    color: Theme.textPrimary
                    font.pixelSize: Theme.fontBodyLarge
                    Accessible.ignored: true
                }
                Text {
                    textFormat: Text.PlainText
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: scopeCard.modelData.description
                    color: Theme.textSecondary
                    font.pixelSize: Theme.fontBodySmall
                    Accessible.ignored: true
                }
            }
            CheckBox {
                id: box
                objectName: "agentScopeCheck"
                indicator: CheckMarkIndicator { control: box }
                anchors.right: parent.right
                anchors.rightMargin: Theme.spacingSmall
                anchors.verticalCenter: parent.verticalCenter
                checked: scopeCard.checked
                Accessible.name: scopeCard.modelData.label
                Accessible.description: scopeCard.modelData.description
                Keys.onReturnPressed: toggle()
                Keys.onEnterPressed: toggle()
                onToggled: page.controller.toggleScope(scopeCard.modelData.key, checked)
                function toggle() {
                    page.controller.toggleScope(scopeCard.modelData.key, !checked)
                }
            }
            TapHandler {
                onTapped: page.controller.toggleScope(scopeCard.modelData.key, !scopeCard.checked)
            }
        }
    }
}
