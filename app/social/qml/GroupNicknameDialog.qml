import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Nolu

// My nickname in this group: closes with the text as typed (an empty one
// clears it); Enter saves, Escape cancels.
Column {
    id: dialog
    objectName: "groupNicknameDialog"
    property int dialogId: -1
    property string initialText: ""
    spacing: Theme.spacingMedium
    Accessible.role: Accessible.Dialog
    Accessible.name: I18n.t("chat_set_group_nickname")

    Component.onCompleted: {
        field.text = dialog.initialText
        field.selectAll()
        field.forceActiveFocus()
    }
    function save() { CoreViews.dialogs.close(dialog.dialogId, field.text) }

    Text {
        width: dialog.width
        text: I18n.t("chat_set_group_nickname")
        textFormat: Text.PlainText
        color: Theme.textPrimary
        font.pixelSize: Theme.fontTitleLarge
        font.weight: Font.DemiBold
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    TextField {
        id: field
        objectName: "groupNicknameField"
        width: dialog.width
        placeholderText: I18n.t("chat_group_nickname_input_hint")
        Accessible.name: I18n.t("chat_set_group_nickname")
        Accessible.description: I18n.t("chat_group_nickname_empty_hint")
        selectByMouse: true
        maximumLength: 255
        onAccepted: dialog.save()
    }
    Text {
        width: dialog.width
        text: I18n.t("chat_group_nickname_empty_hint")
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.textSecondary
        font.pixelSize: Theme.fontBodySmall
    }
    Row {
        anchors.right: parent.right
        spacing: Theme.spacingSmall
        DialogButton {
            objectName: "groupNicknameCancel"
            neutral: true
            text: I18n.t("common_cancel")
            onClicked: CoreViews.dialogs.dismiss(dialog.dialogId)
        }
        DialogButton {
            objectName: "groupNicknameSave"
            text: I18n.t("common_save")
            onClicked: dialog.save()
        }
    }
}
