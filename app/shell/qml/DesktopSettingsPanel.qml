pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Nolu
import Nolu.Settings
import Nolu.Shell

// The desktop settings: the profiles of this machine (another one's row
// brings its window up or starts it; the last row opens a new profile), close
// to tray and launch at login.
Item {
    id: panel
    objectName: "desktopSettingsPanel"

    ProfileInstancesController {
        id: controller
        objectName: "profileInstancesController"
    }

    function secondLine(row) {
        if (row.isCurrent) return row.name + " · " + I18n.t("system_instance_current")
        if (row.isRunning) return row.name + " · " + I18n.t("system_instance_running")
        return row.name
    }

    Flickable {
        id: scroller
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.height + 32
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { Accessible.name: I18n.t("system_settings_title") }

        Column {
            id: column
            width: Math.min(scroller.width - 2 * Theme.pagePadding, 720)
            x: (scroller.width - width) / 2
            y: 8
            spacing: Theme.spacingSmall

            SettingsSectionHeader { text: I18n.t("system_account_instances") }
            SettingsCard {
                objectName: "profileInstancesCard"
                Repeater {
                    model: controller.instances
                    delegate: SettingsRow {
                        required property var modelData
                        objectName: "profileInstance_" + modelData.name
                        iconAsset: modelData.isCurrent ? "assets/icons/computer.svg" : "assets/icons/desktop.svg"
                        iconTint: modelData.isCurrent ? Theme.accent : Theme.textSecondary
                        title: modelData.displayName !== "" ? modelData.displayName
                                                            : I18n.t("system_instance_not_logged_in")
                        subtitle: panel.secondLine(modelData)
                        opens: !modelData.isCurrent
                        onActivated: controller.openInstance(modelData.name)
                    }
                }
                SettingsRow {
                    objectName: "profileInstanceAdd"
                    iconAsset: "assets/icons/add.svg"
                    title: I18n.t("system_add_account_window")
                    subtitle: I18n.t("system_add_account_window_desc")
                    subtitleLines: 2
                    divider: false
                    onActivated: controller.openNewInstance()
                }
            }

            SettingsSectionHeader { text: I18n.t("system_window_behavior") }
            SettingsCard {
                SettingsSwitchRow {
                    objectName: "closeToTrayRow"
                    switchObjectName: "closeToTraySwitch"
                    title: I18n.t("system_close_to_tray")
                    subtitle: I18n.t("system_close_to_tray_desc")
                    checked: controller.closeToTray
                    divider: false
                    onToggled: on => controller.closeToTray = on
                }
            }

            SettingsSectionHeader { text: I18n.t("system_startup") }
            SettingsCard {
                SettingsSwitchRow {
                    objectName: "autoStartRow"
                    switchObjectName: "autoStartSwitch"
                    title: I18n.t("system_auto_start")
                    subtitle: I18n.t("system_auto_start_desc")
                    checked: controller.autoStart
                    divider: false
                    onToggled: on => controller.autoStart = on
                }
            }
        }
    }
}
