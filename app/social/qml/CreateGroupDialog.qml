import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Nolu

// The new-group dialog: a name, then cancel or confirm. A blank name does
// nothing; a group that could not be made leaves the dialog open with the
// name typed.
Column {
    id: dialog
    objectName: "createGroupDialog"
    property int dialogId: -1
    readonly property string dialogTitle: I18n.t("contacts_new_group")
    property var controller: null
    spacing: Theme.spacingMedium
    Accessible.role: Accessible.Dialog
    Accessible.name: I18n.t("contacts_new_group")

    Component.onCompleted: field.forceActiveFocus()
    // Closes after the signal's handler: closing destroys this content.
    Timer {
        id: closer
        interval: 0
        onTriggered: CoreViews.dialogs.close(dialog.dialogId, true)
    }
    Connections {
        target: dialog.controller
        function onCloseDialogRequested() { closer.start() }
    }
    function confirm() {
        if (dialog.controller && !dialog.controller.creatingGroup)
            dialog.controller.createGroupFromDialog(field.text)
    }

    Text {
        width: dialog.width
        text: I18n.t("contacts_new_group")
        textFormat: Text.PlainText
        color: Theme.textPrimary
        font.pixelSize: Theme.fontTitleLarge
        font.weight: Font.DemiBold
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    TextField {
        id: field
        objectName: "createGroupName"
        width: dialog.width
        placeholderText: I18n.t("contacts_new_group_hint")
        Accessible.name: I18n.t("contacts_new_group_hint")
        selectByMouse: true
        maximumLength: 64
        enabled: dialog.controller === null || !dialog.controller.creatingGroup
        onAccepted: dialog.confirm()
    }
    Row {
        anchors.right: parent.right
        spacing: Theme.spacingSmall
        DialogButton {
            objectName: "createGroupCancel"
            neutral: true
            text: I18n.t("common_cancel")
            onClicked: CoreViews.dialogs.dismiss(dialog.dialogId)
        }
        DialogButton {
            objectName: "createGroupConfirm"
            text: I18n.t("common_confirm")
            enabled: field.text.trim() !== "" && (dialog.controller === null || !dialog.controller.creatingGroup)
            onClicked: dialog.confirm()
        }
    }
}
