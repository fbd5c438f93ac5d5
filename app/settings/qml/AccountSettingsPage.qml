pragma ComponentBehavior: Bound
import QtQuick
import Nolu
import Nolu.Settings

// "/settings": appearance, general, external integrations and the chat
// settings, each a card under its heading.
SettingsPageFrame {
    id: page
    objectName: "accountSettingsPage"
    readonly property AccountSettingsController controller: route ? route.object("accountSettings") : null
    title: I18n.t("me_account_settings")

    Item { width: 1; height: 4 }

    SettingsSectionHeader { text: I18n.t("settings_appearance") }
    SettingsCard {
        SettingsSwitchRow {
            objectName: "settingsDarkTheme"
            switchObjectName: "settingsDarkThemeSwitch"
            iconAsset: "assets/icons/moon.svg"
            iconTint: Theme.info
            title: I18n.t("settings_theme_dark")
            checked: page.controller ? page.controller.darkMode : false
            divider: false
            onToggled: on => page.controller.setDarkMode(on)
        }
        SettingsRow {
            id: languageRow
            objectName: "settingsLanguage"
            iconAsset: "assets/icons/globe.svg"
            iconTint: Theme.notice
            title: I18n.t("settings_language")
            value: page.controller ? page.controller.languageName : ""
            divider: false
            onActivated: {
                languageSheet.languages = page.controller.languages()
                languageSheet.openFrom(languageRow)
            }
        }
    }

    SettingsSectionHeader { text: I18n.t("settings_general") }
    SettingsCard {
        SettingsRow {
            objectName: "settingsPhoneBinding"
            iconAsset: "assets/icons/phone.svg"
            iconTint: Theme.success
            title: page.controller && page.controller.phoneBound ? I18n.t("phone_bind_already_title")
                                                                 : I18n.t("phone_bind_not_yet_title")
            subtitle: page.controller && page.controller.phoneBound ? page.controller.phoneNumber
                                                                    : I18n.t("phone_bind_not_yet_subtitle")
            onActivated: page.controller.openEntry("phone")
        }
        SettingsRow {
            objectName: "settingsDevices"
            iconAsset: "assets/icons/devices.svg"
            iconTint: Theme.voiceDelegate
            title: I18n.t("device_management_title")
            subtitle: I18n.t("device_management_subtitle")
            divider: false
            onActivated: page.controller.openEntry("devices")
        }
    }

    SettingsSectionHeader { text: I18n.t("settings_external_integrations") }
    SettingsCard {
        SettingsRow {
            objectName: "settingsWidgetSites"
            iconAsset: "assets/icons/code.svg"
            iconTint: Theme.accent
            title: I18n.t("settings_widget_sites")
            onActivated: page.controller.openEntry("widgetSites")
        }
        SettingsRow {
            objectName: "settingsWebhooks"
            iconAsset: "assets/icons/link.svg"
            iconTint: Theme.info
            title: I18n.t("settings_webhook_integrations")
            onActivated: page.controller.openEntry("webhooks")
        }
        SettingsRow {
            objectName: "settingsSkillLibrary"
            iconAsset: "assets/icons/book.svg"
            iconTint: Theme.activity
            title: I18n.t("settings_skill_library")
            // A build without the account's skill library says so rather
            // than failing when tapped.
            readonly property bool available: page.controller !== null && page.controller.hasSkillLibrary
            subtitle: available ? I18n.t("skill_library_subtitle") : I18n.t("conversations_not_available_yet")
            interactive: available
            enabled: available
            opens: available
            divider: false
            onActivated: page.controller.openEntry("skillLibrary")
        }
    }

    SettingsSectionHeader { text: I18n.t("settings_chat") }
    ChatSettingsCard {
        section: page.controller ? page.controller.chatSection : null
    }

    Item { width: 1; height: 16 }

    LanguagePickerSheet {
        id: languageSheet
        onLanguageChosen: tag => page.controller.chooseLanguage(tag)
    }
}
