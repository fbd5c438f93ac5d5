pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Nolu
import Nolu.System

// A top-up: the payment channel, the amount in its currency, Go to payment.
// It closes (with true) once an order with a pay link came back; a refused
// amount or a failed order leaves it open with the amount.
Column {
    id: dialog
    objectName: "gatewayTopUpDialog"
    property int dialogId: -1
    property GatewayRelayPageState page: null
    property int channel: 0
    readonly property bool submitting: !!page && page.submitting
    readonly property string currency: page ? page.channelCurrency(channel) : ""
    width: 380
    spacing: Theme.spacingMedium
    Accessible.role: Accessible.Dialog
    Accessible.name: I18n.t("gateway_relay_topup")

    Component.onCompleted: amountField.forceActiveFocus()
    function submit() {
        if (dialog.page && !dialog.submitting)
            dialog.page.submitTopUp(amountField.text, dialog.channel)
    }
    Connections {
        target: dialog.page
        function onTopUpFinished(ok: bool) {
            if (ok)
                CoreViews.dialogs.close(dialog.dialogId, true)
        }
    }

    Text {
        width: dialog.width
        text: I18n.t("gateway_relay_topup")
        textFormat: Text.PlainText
        color: Theme.textPrimary
        font.pixelSize: Theme.fontTitleLarge
        font.weight: Font.DemiBold
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    Row {
        spacing: 6
        Repeater {
            model: 2
            delegate: AppButton {
                id: choice
                required property int index
                objectName: "gatewayChannel_" + index
                highlighted: dialog.channel === index
                enabled: !dialog.submitting
                text: dialog.page ? dialog.page.channelLabel(index) : ""
                Accessible.name: text
                Accessible.checkable: true
                Accessible.checked: dialog.channel === index
                onClicked: dialog.channel = choice.index
            }
        }
    }
    Text {
        text: I18n.t("gateway_relay_amount_label").arg(dialog.currency)
        textFormat: Text.PlainText
        color: Theme.textSecondary
        font.pixelSize: 13
    }
    Row {
        width: dialog.width
        spacing: 6
        Text {
            objectName: "gatewayAmountPrefix"
            anchors.verticalCenter: parent.verticalCenter
            text: dialog.page ? dialog.page.channelPrefix(dialog.channel) : ""
            textFormat: Text.PlainText
            color: Theme.textPrimary
            font.pixelSize: 16
        }
        TextField {
            id: amountField
            objectName: "gatewayAmountField"
            width: dialog.width - 30
            enabled: !dialog.submitting
            inputMethodHints: Qt.ImhFormattedNumbersOnly
            Accessible.name: I18n.t("gateway_relay_amount_label").arg(dialog.currency)
            selectByMouse: true
            maximumLength: 16
            onAccepted: dialog.submit()
        }
    }
    Text {
        objectName: "gatewayAmountHint"
        width: dialog.width
        text: dialog.currency === "USD" ? I18n.t("gateway_relay_amount_usd_hint")
                                        : I18n.t("gateway_relay_amount_fx_hint").arg(dialog.currency)
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.textSecondary
        font.pixelSize: 12
    }
    Row {
        anchors.right: parent.right
        spacing: Theme.spacingSmall
        DialogButton {
            objectName: "gatewayTopUpCancel"
            neutral: true
            enabled: !dialog.submitting
            text: I18n.t("common_cancel")
            onClicked: CoreViews.dialogs.dismiss(dialog.dialogId)
        }
        DialogButton {
            objectName: "gatewayGoPay"
            enabled: !dialog.submitting
            text: dialog.submitting ? I18n.t("common_please_wait") : I18n.t("gateway_relay_go_pay")
            onClicked: dialog.submit()
        }
    }
}
