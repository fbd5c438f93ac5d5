import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Nolu

// The remark of a friend: one field (at most 50 characters), cancel or
// confirm. The text is saved as typed; the dialog closes once it is saved
// and stays open with the text when saving failed.
Column {
    id: dialog
    objectName: "accountInfoRemarkDialog"
    property int dialogId: -1
    readonly property string dialogTitle: I18n.t("account_info_edit_remark")
    property var controller: null
    property string remark: ""
    spacing: Theme.spacingMedium
    Accessible.role: Accessible.Dialog
    Accessible.name: I18n.t("account_info_edit_remark")

    Component.onCompleted: {
        field.text = remark
        field.forceActiveFocus()
        field.selectAll()
    }
    // Closes after the signal's handler: closing destroys this content.
    Timer {
        id: closer
        interval: 0
        onTriggered: CoreViews.dialogs.close(dialog.dialogId, true)
    }
    Connections {
        target: dialog.controller
        function onRemarkSaved() { closer.start() }
    }
    function confirm() {
        if (dialog.controller && !dialog.controller.busy)
            dialog.controller.confirmRemark(field.text)
    }

    Text {
        width: dialog.width
        text: I18n.t("account_info_edit_remark")
        textFormat: Text.PlainText
        color: Theme.textPrimary
        font.pixelSize: Theme.fontTitleLarge
        font.weight: Font.DemiBold
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    TextField {
        id: field
        objectName: "accountInfoRemarkField"
        width: dialog.width
        placeholderText: I18n.t("account_info_remark_hint")
        Accessible.name: I18n.t("account_info_remark_hint")
        maximumLength: 50
        selectByMouse: true
        onAccepted: dialog.confirm()
    }
    Row {
        anchors.right: parent.right
        spacing: Theme.spacingSmall
        DialogButton {
            objectName: "accountInfoRemarkCancel"
            neutral: true
            text: I18n.t("common_cancel")
            onClicked: CoreViews.dialogs.dismiss(dialog.dialogId)
        }
        DialogButton {
            objectName: "accountInfoRemarkConfirm"
            text: I18n.t("common_confirm")
            enabled: dialog.controller !== null
            busy: dialog.controller !== null && dialog.controller.busy
            onClicked: dialog.confirm()
        }
    }
}
