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

    Label {
        width: dialog.width
        text: I18n.t("login_qr_confirm_title")
        font.pixelSize: 18
        font.weight: Font.Bold
        color: "#1F2329"
        wrapMode: Text.Wrap
    }
    Label {
        width: dialog.width
        text: I18n.t("login_qr_confirm_body")
        font.pixelSize: 14
        color: "#5A6270"
        wrapMode: Text.Wrap
    }
    Rectangle {
        visible: dialog.deviceLabel !== "" || dialog.deviceLocation !== ""
        width: dialog.width
        height: details.implicitHeight + 20
        radius: 10
        color: "#F5F6F8"
        Column {
            id: details
            x: 12
            y: 10
            width: parent.width - 24
            spacing: 4
            Label {
                objectName: "qrConfirmDevice"
                visible: dialog.deviceLabel !== ""
                width: parent.width
                text: I18n.t("login_qr_confirm_device").arg(dialog.deviceLabel)
                font.pixelSize: 13
                color: "#1F2329"
                wrapMode: Text.Wrap
            }
            Label {
                objectName: "qrConfirmLocation"
                visible: dialog.deviceLocation !== ""
                width: parent.width
                text: I18n.t("login_qr_confirm_location").arg(dialog.deviceLocation)
                font.pixelSize: 13
                color: "#1F2329"
                wrapMode: Text.Wrap
            }
        }
    }
    Row {
        anchors.right: parent.right
        spacing: 8
        Button {
            objectName: "qrRejectButton"
            Accessible.name: text
            flat: true
            font.capitalization: Font.MixedCase
            text: I18n.t("login_qr_reject_btn")
            onClicked: CoreViews.dialogs.close(dialog.dialogId, false)
        }
        Button {
            objectName: "qrConfirmButton"
            Accessible.name: text
            flat: true
            font.capitalization: Font.MixedCase
            Material.foreground: "#E63946"
            text: I18n.t("login_qr_confirm_btn")
            onClicked: CoreViews.dialogs.close(dialog.dialogId, true)
        }
    }
}
