import QtQuick
import QtQuick.Controls
import Nolu

// The user's QR code page: the code others scan to add the user as a friend,
// and its save as a picture.
Rectangle {
    id: page
    objectName: "myQrPage"
    property int dialogId: -1
    readonly property string dialogTitle: I18n.t("conversations_my_qr_title")
    property var controller: null
    color: Theme.pageBackground

    SocialPageBar {
        id: topBar
        width: parent.width
        dialogId: page.dialogId
        title: I18n.t("conversations_my_qr_title")
        z: 2
    }
    QrCodeCard {
        anchors.top: topBar.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        controller: page.controller
        hintText: I18n.t("conversations_my_qr_hint")
        failedText: I18n.t("conversations_my_qr_load_failed")
        QrSaveButton {
            width: parent.width
            controller: page.controller
            text: I18n.t("conversations_my_qr_download")
        }
    }
}
