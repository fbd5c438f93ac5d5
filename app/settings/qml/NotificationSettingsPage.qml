import QtQuick
import Nolu
import Nolu.Settings

// "/settings/notifications": whether the system lets the app notify, the
// ways to ask for it, and the agent preferences and privacy page.
SettingsPageFrame {
    id: page
    objectName: "notificationSettingsPage"
    readonly property NotificationPermissionWatcher watcher: route ? route.object("notificationWatcher") : null
    title: I18n.t("me_notification")
    busy: watcher !== null && watcher.loading

    SettingsTitledCard {
        objectName: "notificationStatusCard"
        visible: page.watcher !== null && !page.watcher.loading
        title: I18n.t("settings_notification_status")
        Row {
            width: parent.width
            spacing: Theme.spacingSmall
            TintedSvgIcon {
                width: 20
                height: 20
                asset: "assets/icons/notification.svg"
                color: Theme.accent
            }
            Text {
                objectName: "notificationStatusText"
                width: parent.width - 28
                text: page.watcher ? I18n.t(page.watcher.statusTextKey) : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: !page.watcher ? Theme.textSecondary
                       : page.watcher.statusTone === 0 ? Theme.statusGranted
                       : page.watcher.statusTone === 2 ? Theme.statusCaution : Theme.errorText
                font.pixelSize: Theme.fontBodyLarge
                font.weight: Font.DemiBold
                Accessible.role: Accessible.StaticText
                Accessible.name: I18n.t("settings_notification_status") + ": " + text
            }
        }
    }
    SettingsActionRow {
        objectName: "notificationRequest"
        visible: page.watcher !== null && !page.watcher.loading
        enabled: page.watcher !== null && !page.watcher.granted
        opacity: enabled ? 1 : 0.5
        title: I18n.t("settings_notification_request")
        subtitle: I18n.t("settings_notification_request_hint")
        onActivated: page.watcher.requestPermission()
    }
    SettingsActionRow {
        objectName: "notificationOpenSettings"
        visible: page.watcher !== null && !page.watcher.loading && page.watcher.canOpenSystemSettings
        title: I18n.t("settings_notification_open_settings")
        subtitle: I18n.t("settings_notification_open_settings_hint")
        onActivated: page.watcher.openSystemSettings()
    }
    SettingsActionRow {
        objectName: "notificationAgentEntry"
        visible: page.watcher !== null && !page.watcher.loading
        title: I18n.t("agent_notif_title")
        subtitle: I18n.t("agent_notif_entry_subtitle")
        onActivated: page.watcher.openAgentNotifications()
    }
    SettingsActionRow {
        objectName: "notificationPrivacyEntry"
        visible: page.watcher !== null && !page.watcher.loading
        title: I18n.t("me_privacy")
        subtitle: I18n.t("settings_notification_privacy_hint")
        onActivated: page.watcher.openPrivacy()
    }
    Text {
        visible: page.watcher !== null && !page.watcher.loading
        width: parent.width
        leftPadding: Theme.spacingXSmall
        text: I18n.t("settings_notification_local_hint")
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.textSecondary
        font.pixelSize: Theme.fontBodySmall
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
