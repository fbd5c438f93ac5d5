pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Nolu
import Nolu.Settings

// "/settings/privacy": what the service keeps, the policy, terms and web
// deletion pages, and the deletion of the account from here.
SettingsPageFrame {
    id: page
    objectName: "privacyPage"
    readonly property SettingsLinksController links: route ? route.object("settingsLinks") : null
    title: I18n.t("me_privacy")

    SettingsTitledCard {
        title: I18n.t("privacy_data_summary_title")
        Repeater {
            model: ["privacy_data_summary_account", "privacy_data_summary_messages", "privacy_data_summary_ai_agents",
                    "privacy_data_summary_avatar", "privacy_data_summary_push"]
            delegate: PrivacyDataBullet {
                required property string modelData
                textKey: modelData
            }
        }
    }
    SettingsTitledCard {
        title: I18n.t("privacy_controls_title")
        PrivacyLinkTile {
            objectName: "privacyPolicyLink"
            titleKey: "privacy_policy_title"
            subtitleKey: "privacy_policy_subtitle"
            onActivated: page.links.openPage("privacy")
        }
        PrivacyLinkTile {
            objectName: "privacyTermsLink"
            titleKey: "privacy_terms_title"
            subtitleKey: "privacy_terms_subtitle"
            onActivated: page.links.openPage("terms")
        }
        PrivacyLinkTile {
            objectName: "privacyDeleteWebLink"
            titleKey: "privacy_delete_web_title"
            subtitleKey: "privacy_delete_web_subtitle"
            onActivated: page.links.openPage("deletion")
        }
    }
    SettingsTitledCard {
        title: I18n.t("account_delete_title")
        Text {
            width: parent.width
            text: I18n.t("privacy_delete_in_app_hint")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.textSecondary
            font.pixelSize: 13
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        SettingsFilledButton {
            objectName: "privacyDeleteAccount"
            width: parent.width
            fill: Theme.dangerFill
            text: I18n.t("account_delete_action")
            onClicked: page.links.openAccountDeletion()
        }
    }
}
