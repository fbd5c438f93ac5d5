pragma ComponentBehavior: Bound
import QtQuick
import Nolu
import Nolu.Settings

// "/settings/agent-notifications": one switch per kind of agent event the
// server keeps a preference for. A switch moves only once the server took
// the change; approval requests cannot be switched off.
SettingsPageFrame {
    id: page
    objectName: "agentNotificationSettingsPage"
    readonly property AgentNotificationSettingsController controller: route ? route.object("agentNotifications") : null
    title: I18n.t("agent_notif_title")
    busy: controller !== null && controller.showSpinner

    Text {
        objectName: "agentNotificationsEmpty"
        visible: page.controller !== null && !page.controller.showSpinner && page.controller.isEmpty
        width: parent.width
        topPadding: 48
        horizontalAlignment: Text.AlignHCenter
        text: I18n.t("agent_notif_empty")
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.textSecondary
        font.pixelSize: Theme.fontBodyLarge
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    Text {
        visible: page.controller !== null && !page.controller.isEmpty
        width: parent.width
        leftPadding: Theme.spacingXSmall
        bottomPadding: Theme.spacingXSmall
        text: I18n.t("agent_notif_hint")
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.textSecondary
        font.pixelSize: Theme.fontBodySmall
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    Repeater {
        model: page.controller
        delegate: Rectangle {
            id: card
            required property string eventKey
            required property string titleKey
            required property string descriptionKey
            required property bool enabled
            required property bool locked
            objectName: "agentNotification_" + eventKey
            width: parent ? parent.width : 0
            height: row.implicitHeight
            radius: Theme.radiusCard
            color: Theme.surface
            border.color: Theme.border
            SettingsSwitchRow {
                id: row
                switchObjectName: "agentNotificationSwitch_" + card.eventKey
                title: I18n.t(card.titleKey)
                subtitle: I18n.t(card.descriptionKey)
                checked: card.enabled
                switchEnabled: !card.locked
                rowToggles: false
                divider: false
                onToggled: on => page.controller.setEnabled(card.eventKey, on)
            }
        }
    }
}
