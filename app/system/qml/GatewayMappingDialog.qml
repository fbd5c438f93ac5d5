pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Nolu
import Nolu.System

// A new model mapping: the model an agent asks for (typed or one of the
// suggestions) and the gateway model it goes to. Add closes with both while
// both are given; otherwise a toast says what is missing and it stays.
Column {
    id: dialog
    objectName: "gatewayMappingDialog"
    property int dialogId: -1
    property GatewayRelayPageState page: null
    width: 380
    spacing: Theme.spacingMedium
    Accessible.role: Accessible.Dialog
    Accessible.name: I18n.t("gateway_relay_add_mapping_title")

    Component.onCompleted: clientField.forceActiveFocus()
    function add() {
        const target = targetBox.currentIndex >= 0 && dialog.page ? dialog.page.models[targetBox.currentIndex].model : ""
        if (dialog.page && dialog.page.mappingComplete(clientField.text, target))
            CoreViews.dialogs.close(dialog.dialogId, [clientField.text.trim(), target])
    }

    Text {
        width: dialog.width
        text: I18n.t("gateway_relay_add_mapping_title")
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.textPrimary
        font.pixelSize: Theme.fontTitleLarge
        font.weight: Font.DemiBold
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    Text {
        text: I18n.t("gateway_relay_client_model_label")
        textFormat: Text.PlainText
        color: Theme.textSecondary
        font.pixelSize: 13
    }
    TextField {
        id: clientField
        objectName: "gatewayClientModelField"
        width: dialog.width
        placeholderText: I18n.t("gateway_relay_client_model_hint")
        Accessible.name: I18n.t("gateway_relay_client_model_label")
        selectByMouse: true
        maximumLength: 128
        onAccepted: dialog.add()
    }
    Flow {
        width: dialog.width
        spacing: 6
        Repeater {
            model: dialog.page ? dialog.page.suggestions : []
            delegate: AppButton {
                required property string modelData
                objectName: "gatewaySuggestion_" + modelData
                flat: true
                text: modelData
                // A model's name as it is written.
                font.capitalization: Font.MixedCase
                Accessible.name: modelData
                onClicked: clientField.text = modelData
            }
        }
    }
    Text {
        text: I18n.t("gateway_relay_target_model_label")
        textFormat: Text.PlainText
        color: Theme.textSecondary
        font.pixelSize: 13
    }
    AppComboBox {
        id: targetBox
        objectName: "gatewayTargetModelBox"
        width: dialog.width
        model: dialog.page ? dialog.page.models : []
        textRole: "option"
        currentIndex: count > 0 ? 0 : -1
        Accessible.name: I18n.t("gateway_relay_target_model_label")
    }
    Row {
        anchors.right: parent.right
        spacing: Theme.spacingSmall
        DialogButton {
            objectName: "gatewayMappingCancel"
            neutral: true
            text: I18n.t("common_cancel")
            onClicked: CoreViews.dialogs.dismiss(dialog.dialogId)
        }
        DialogButton {
            objectName: "gatewayMappingAdd"
            text: I18n.t("gateway_relay_add")
            onClicked: dialog.add()
        }
    }
}
