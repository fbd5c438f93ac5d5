import QtQuick
import Nolu
import Nolu.Settings

// A site's new secret, shown this once with its copy action; it is kept
// nowhere, so closing the dialog loses it.
Column {
    id: dialog
    objectName: "widgetSecretDialog"
    property int dialogId: -1
    property string secret: ""
    width: Math.min(480, (Window.width > 0 ? Window.width : 520) - 64)
    spacing: Theme.spacingSmall
    Accessible.role: Accessible.Dialog
    Accessible.name: I18n.t("settings_widget_sites_secret_title")

    Text {
        width: parent.width
        text: I18n.t("settings_widget_sites_secret_title")
        textFormat: Text.PlainText
        color: Theme.textPrimary
        font.pixelSize: Theme.fontSection
        font.weight: Font.Bold
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    Text {
        width: parent.width
        text: I18n.t("settings_widget_sites_secret_once")
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.textSecondary
        font.pixelSize: Theme.fontBodyMedium
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    Rectangle {
        width: parent.width
        height: secretText.implicitHeight + 20
        radius: 8
        color: Theme.surfaceSunken
        TextEdit {
            id: secretText
            objectName: "widgetSecretText"
            x: 10
            y: 10
            width: parent.width - 20
            text: dialog.secret
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.WrapAnywhere
            font.family: "monospace"
            font.pixelSize: Theme.fontBodyMedium
            color: Theme.textPrimary
            Accessible.role: Accessible.StaticText
            Accessible.name: I18n.t("settings_widget_sites_secret_title")
        }
    }
    Row {
        anchors.right: parent.right
        spacing: Theme.spacingSmall
        DialogButton {
            objectName: "widgetSecretClose"
            neutral: true
            text: I18n.t("chat_webhook_close")
            onClicked: CoreViews.dialogs.dismiss(dialog.dialogId)
        }
        SettingsFilledButton {
            objectName: "widgetSecretCopy"
            focus: true
            text: I18n.t("common_copy")
            onClicked: {
                SettingsViews.copyText(dialog.secret)
                SettingsViews.toast(I18n.t("settings_widget_sites_secret_copied"), false)
            }
        }
    }
}
