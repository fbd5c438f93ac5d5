import QtQuick
import Nolu
import Nolu.Settings

// "/settings/help": the support, policy and terms pages.
SettingsPageFrame {
    id: page
    objectName: "helpSupportPage"
    readonly property SettingsLinksController links: route ? route.object("settingsLinks") : null
    title: I18n.t("me_help")

    WebLinkTile {
        objectName: "helpSupport"
        titleKey: "help_support_title"
        subtitleKey: "help_support_subtitle"
        onActivated: page.links.openPage("support")
    }
    WebLinkTile {
        objectName: "helpPrivacyPolicy"
        titleKey: "privacy_policy_title"
        subtitleKey: "privacy_policy_subtitle"
        onActivated: page.links.openPage("privacy")
    }
    WebLinkTile {
        objectName: "helpTerms"
        titleKey: "privacy_terms_title"
        subtitleKey: "privacy_terms_subtitle"
        onActivated: page.links.openPage("terms")
    }
}
