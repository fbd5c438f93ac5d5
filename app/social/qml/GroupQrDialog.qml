import QtQuick
import QtQuick.Controls
import Nolu

// A group's QR code page: a group's invite code with its code line, the copy of its
// link and its save as a picture.
Rectangle {
    id: page
    objectName: "groupQrPage"
    property int dialogId: -1
    readonly property string dialogTitle: I18n.t("chat_group_qr_title")
    property var controller: null
    color: Theme.pageBackground

    SocialPageBar {
        id: topBar
        width: parent.width
        dialogId: page.dialogId
        title: I18n.t("chat_group_qr_title")
        z: 2
    }
    QrCodeCard {
        anchors.top: topBar.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        controller: page.controller
        titleText: page.controller ? page.controller.groupTitle : ""
        hintText: I18n.t("chat_group_qr_hint")
        codeLine: page.controller && page.controller.code !== ""
                  ? I18n.t("chat_group_qr_code_value").arg(page.controller.code) : ""
        failedText: I18n.t("chat_group_qr_load_failed")
        AppButton {
            objectName: "qrCopyLink"
            width: (parent.width - Theme.spacingSmall) / 2
            text: I18n.t("chat_group_qr_copy_link")
            font.capitalization: Font.MixedCase
            Accessible.name: text
            focusPolicy: Qt.StrongFocus
            icon.source: Qt.resolvedUrl("qrc:/assets/icons/copy.svg")
            onClicked: page.controller.copyShareLink()
        }
        QrSaveButton {
            width: (parent.width - Theme.spacingSmall) / 2
            controller: page.controller
            text: I18n.t("chat_group_qr_download")
        }
    }
}
