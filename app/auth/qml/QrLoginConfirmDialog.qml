import QtQuick
import QtQuick.Controls.Material
import Nolu

// The decision on another device's QR sign-in: what the server told of the
// asking device, then reject or approve. Closing outside decides nothing.
Column {
    id: dialog
    objectName: "qrLoginConfirmDialog"
    property int dialogId: -1
    property string deviceLabel: ""
    property string deviceLocation: ""
    spacing: 12
    // The keyboard starts on the first button (rejecting is the safe answer
    // to a stray Return), not on the dialog.
    Component.onCompleted: rejectButton.forceActiveFocus()

    Label {
        textFormat: Text.PlainText
        width: dialog.width
        text: I18n.t("login_qr_confirm_title")
        font.pixelSize: Theme.fontSection
        font.weight: Font.Bold
        color: Theme.textPrimary
        wrapMode: Text.Wrap
    }
    Label {
        textFormat: Text.PlainText
        width: dialog.width
        text: I18n.t("login_qr_confirm_body")
        font.pixelSize: Theme.fontBodyLarge
        color: Theme.textSecondary
        wrapMode: Text.Wrap
    }
    Rectangle {
        visible: dialog.deviceLabel !== "" || dialog.deviceLocation !== ""
        width: dialog.width
        height: details.implicitHeight + 20
        radius: Theme.radiusMedium
        color: Theme.surfaceMuted
        Column {
            id: details
            x: 12
            y: 10
            width: parent.width - 24
            spacing: 4
            Label {
                textFormat: Text.PlainText
                objectName: "qrConfirmDevice"
                visible: dialog.deviceLabel !== ""
                width: parent.width
                text: I18n.t("login_qr_confirm_device").arg(CoreViews.isolatedName(dialog.deviceLabel))
                font.pixelSize: Theme.fontBodyMedium
                color: Theme.textPrimary
                wrapMode: Text.Wrap
            }
            Label {
                textFormat: Text.PlainText
                objectName: "qrConfirmLocation"
                visible: dialog.deviceLocation !== ""
                width: parent.width
                text: I18n.t("login_qr_confirm_location").arg(CoreViews.isolatedName(dialog.deviceLocation))
                font.pixelSize: Theme.fontBodyMedium
                color: Theme.textPrimary
                wrapMode: Text.Wrap
            }
        }
    }
    Row {
        anchors.right: parent.right
        spacing: 8
        // The app's dialog buttons: ringed on keyboard focus, Return runs them.
        DialogButton {
            id: rejectButton
            objectName: "qrRejectButton"
            neutral: true
            text: I18n.t("login_qr_reject_btn")
            onClicked: CoreViews.dialogs.close(dialog.dialogId, false)
        }
        DialogButton {
            objectName: "qrConfirmButton"
            text: I18n.t("login_qr_confirm_btn")
            onClicked: CoreViews.dialogs.close(dialog.dialogId, true)
        }
    }
}
