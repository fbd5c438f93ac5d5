import QtQuick
import QtQuick.Controls.Material
import Nolu
import Nolu.Auth

// The QR panel of the login page: the code the server issued, its status,
// who scanned it, the error, and a refresh button. Every value comes from
// the QR login controller.
Column {
    id: panel
    objectName: "qrPanel"
    property QrLoginController controller: null
    readonly property bool loading: controller ? controller.loading : false
    readonly property string qrText: controller ? controller.qrText.trim() : ""

    spacing: 10
    width: 260

    Label {
        textFormat: Text.PlainText
        anchors.horizontalCenter: parent.horizontalCenter
        text: I18n.t("login_qr_title")
        font.pixelSize: Theme.fontTitleLarge
        font.weight: Font.DemiBold
        color: Theme.textPrimary
    }
    Label {
        textFormat: Text.PlainText
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: I18n.t("login_qr_hint")
        font.pixelSize: Theme.fontBodyMedium
        color: Theme.textMuted
    }

    Rectangle {
        objectName: "qrBox"
        anchors.horizontalCenter: parent.horizontalCenter
        width: 220
        height: 220
        radius: Theme.radiusLarge
        color: Theme.surface
        border.color: Theme.borderStrong

        BusyIndicator {
            anchors.centerIn: parent
            running: panel.loading
            visible: panel.loading
        }
        QrCodeItem {
            objectName: "qrCode"
            Accessible.role: Accessible.Graphic
            Accessible.name: I18n.t("login_qr_title")
            Accessible.description: I18n.t("login_qr_hint")
            anchors.centerIn: parent
            width: 190
            height: 190
            margin: 10
            text: panel.qrText
            visible: !panel.loading && panel.qrText !== ""
        }
        TintedSvgIcon {
            anchors.centerIn: parent
            visible: !panel.loading && panel.qrText === ""
            width: 96
            height: 96
            asset: "assets/icons/qr_code.svg"
            color: Theme.handle
        }
    }

    Label {
        textFormat: Text.PlainText
        objectName: "qrStatusLine"
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        visible: text !== ""
        text: panel.controller ? panel.controller.statusText : ""
        font.pixelSize: Theme.fontBodyMedium
        color: Theme.textSecondary
    }
    Label {
        textFormat: Text.PlainText
        objectName: "qrScannedBy"
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        visible: text !== ""
        text: panel.controller ? panel.controller.scannedByText : ""
        font.pixelSize: Theme.fontBodyMedium
        color: Theme.textSecondary
    }
    Label {
        textFormat: Text.PlainText
        objectName: "qrErrorLine"
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        visible: text !== ""
        text: panel.controller ? panel.controller.errorText : ""
        font.pixelSize: Theme.fontBodyMedium
        color: Theme.error
    }
    AppButton {
        objectName: "qrRefreshButton"
        Accessible.name: text
        anchors.horizontalCenter: parent.horizontalCenter
        flat: true
        busy: panel.loading
        font.capitalization: Font.MixedCase
        text: I18n.t("login_qr_refresh")
        Material.foreground: Theme.accent
        onClicked: if (panel.controller) panel.controller.createSession()
    }
}
