import QtQuick
import QtQuick.Controls
import Nolu
import Nolu.Settings

// Deleting the account: the user types the confirmation text (the user
// name, or DELETE) and confirms; the dialog waits while it runs.
Column {
    id: dialog
    objectName: "accountDeletionDialog"
    property int dialogId: -1
    property AccountDeletionDialogState state: null
    readonly property bool deleting: state !== null && state.deleting
    width: Math.min(440, (Window.width > 0 ? Window.width : 480) - 64)
    spacing: Theme.spacingSmall
    Accessible.role: Accessible.Dialog
    Accessible.name: I18n.t("account_delete_title")
    // The keys go to the field as the dialog opens. A tap beside the dialog
    // does not close it, Escape does (not while the deletion runs).
    Component.onCompleted: field.forceActiveFocus()
    Keys.onEscapePressed: event => {
        if (!dialog.deleting)
            CoreViews.dialogs.dismiss(dialog.dialogId)
        event.accepted = true
    }

    Text {
        width: parent.width
        text: I18n.t("account_delete_title")
        textFormat: Text.PlainText
        color: Theme.textPrimary
        font.pixelSize: Theme.fontSection
        font.weight: Font.Bold
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    Text {
        width: parent.width
        text: I18n.t("account_delete_description")
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.textBody
        font.pixelSize: Theme.fontBodyLarge
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    Text {
        width: parent.width
        text: I18n.t("account_delete_confirmation_hint").arg(dialog.state ? dialog.state.confirmationText : "")
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.textSecondary
        font.pixelSize: 13
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    TextField {
        id: field
        objectName: "accountDeleteField"
        width: parent.width
        // While the deletion runs the dialog's controls wait rather than
        // turn disabled, which gave up the keyboard (also past a failure).
        readOnly: dialog.deleting
        placeholderText: I18n.t("account_delete_confirmation_label")
        Accessible.name: I18n.t("account_delete_confirmation_label")
        selectByMouse: true
        onAccepted: if (dialog.state) dialog.state.confirm(dialog.dialogId, text)
    }
    Text {
        width: parent.width
        text: I18n.t("account_delete_irreversible")
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.errorText
        font.pixelSize: 12
        font.weight: Font.DemiBold
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    Row {
        anchors.right: parent.right
        spacing: Theme.spacingSmall
        topPadding: Theme.spacingSmall
        DialogButton {
            objectName: "accountDeleteCancel"
            neutral: true
            waiting: dialog.deleting
            text: I18n.t("common_cancel")
            onClicked: CoreViews.dialogs.dismiss(dialog.dialogId)
        }
        SettingsFilledButton {
            objectName: "accountDeleteConfirm"
            fill: Theme.dangerFill
            busy: dialog.deleting
            text: I18n.t("account_delete_action")
            onClicked: dialog.state.confirm(dialog.dialogId, field.text)
        }
    }
}
