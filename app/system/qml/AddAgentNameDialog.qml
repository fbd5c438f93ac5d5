import QtQuick
import QtQuick.Controls
import Nolu
import Nolu.System

// The name of a new local agent, prefilled with a free suggestion and
// selected; Create (or Enter) closes with the trimmed name while it is not
// blank and no agent is being made.
Column {
    id: dialog
    objectName: "addAgentNameDialog"
    property int dialogId: -1
    property LocalAgentsPanelState panel: null
    property string label: ""
    property string suggestedName: ""
    readonly property bool canCreate: field.text.trim() !== "" && !!panel && !panel.addBusy
    spacing: Theme.spacingMedium
    Accessible.role: Accessible.Dialog
    Accessible.name: I18n.t("system_add_type_agent").arg(label)

    Component.onCompleted: {
        field.text = dialog.suggestedName
        field.selectAll()
        field.forceActiveFocus()
    }
    function create() {
        if (dialog.canCreate)
            CoreViews.dialogs.close(dialog.dialogId, field.text.trim())
    }

    Text {
        width: dialog.width
        text: I18n.t("system_add_type_agent").arg(dialog.label)
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.textPrimary
        font.pixelSize: Theme.fontTitleLarge
        font.weight: Font.DemiBold
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    TextField {
        id: field
        objectName: "addAgentNameField"
        width: dialog.width
        placeholderText: I18n.t("system_name")
        Accessible.name: I18n.t("system_name")
        selectByMouse: true
        maximumLength: 64
        onAccepted: dialog.create()
    }
    Row {
        anchors.right: parent.right
        spacing: Theme.spacingSmall
        DialogButton {
            objectName: "addAgentNameCancel"
            neutral: true
            text: I18n.t("common_cancel")
            onClicked: CoreViews.dialogs.dismiss(dialog.dialogId)
        }
        DialogButton {
            objectName: "addAgentNameCreate"
            text: I18n.t("system_create")
            enabled: dialog.canCreate
            onClicked: dialog.create()
        }
    }
}
