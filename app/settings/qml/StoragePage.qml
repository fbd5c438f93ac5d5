import QtQuick
import Nolu
import Nolu.Settings

// "/settings/storage": what the local store holds and how much the cached
// media take (counted on a worker), and the two clearing actions.
SettingsPageFrame {
    id: page
    objectName: "storagePage"
    readonly property StoragePageController controller: route ? route.object("storage") : null
    title: I18n.t("me_storage")
    busy: controller !== null && controller.loading

    SettingsTitledCard {
        objectName: "storageSummary"
        visible: page.controller !== null && !page.controller.loading
        title: I18n.t("storage_summary_title")
        SettingsValueRow {
            objectName: "storageSessions"
            label: I18n.t("storage_summary_sessions")
            value: page.controller ? String(page.controller.sessions) : ""
        }
        SettingsValueRow {
            objectName: "storageMessages"
            label: I18n.t("storage_summary_messages")
            value: page.controller ? String(page.controller.messages) : ""
        }
        SettingsValueRow {
            objectName: "storageProfiles"
            label: I18n.t("storage_summary_profiles")
            value: page.controller ? String(page.controller.users) : ""
        }
        SettingsValueRow {
            objectName: "storageMedia"
            label: I18n.t("storage_summary_media")
            value: !page.controller ? "" : page.controller.countingCache ? I18n.t("storage_counting")
                                                                         : page.controller.cacheSizeText
        }
    }
    SettingsActionRow {
        objectName: "storageClearImages"
        visible: page.controller !== null && !page.controller.loading
        title: I18n.t("storage_clear_images_title")
        subtitle: I18n.t("storage_clear_images_subtitle")
        busy: page.controller !== null && page.controller.busy
        onActivated: page.controller.clearImages()
    }
    SettingsActionRow {
        objectName: "storageClearLocal"
        visible: page.controller !== null && !page.controller.loading
        title: I18n.t("storage_clear_local_title")
        subtitle: I18n.t("storage_clear_local_subtitle")
        busy: page.controller !== null && page.controller.busy
        onActivated: page.controller.clearLocal()
    }
    Text {
        visible: page.controller !== null && !page.controller.loading
        width: parent.width
        leftPadding: Theme.spacingXSmall
        text: I18n.t("storage_local_only_hint")
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.textSecondary
        font.pixelSize: Theme.fontBodySmall
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
