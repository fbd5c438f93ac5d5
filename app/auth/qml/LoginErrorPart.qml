import QtQuick
import QtQuick.Controls.Material
import Nolu

// The login page's error: the server's message and, when the account may
// live in the other region, the switch to it. Made with the first error.
Column {
    id: part
    property string errorText: ""
    property bool crossRegionHint: false
    property string otherRegionName: ""
    signal switchRegion()

    spacing: Theme.spacingXSmall
    AuthErrorBox {
        objectName: "loginErrorBox"
        width: parent.width
        text: part.errorText
    }
    Item {
        visible: part.crossRegionHint
        width: parent.width
        height: Math.max(crossRegionHint.implicitHeight, crossRegionButton.implicitHeight)
        Label {
            id: crossRegionHint
            textFormat: Text.PlainText
            anchors.left: parent.left
            anchors.right: crossRegionButton.left
            anchors.rightMargin: Theme.spacingSmall
            anchors.verticalCenter: parent.verticalCenter
            wrapMode: Text.Wrap
            text: I18n.t("login_cross_region_hint")
            font.pixelSize: Theme.fontBodySmall
            color: Theme.textSecondary
        }
        AppButton {
            id: crossRegionButton
            objectName: "crossRegionButton"
            Accessible.name: text
            Material.foreground: Theme.accent
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            flat: true
            topInset: 0
            bottomInset: 0
            implicitHeight: Theme.compactButtonHeight
            font.capitalization: Font.MixedCase
            font.pixelSize: Theme.fontBodyMedium
            text: I18n.t("login_cross_region_switch_btn").arg(part.otherRegionName)
            onClicked: part.switchRegion()
        }
    }
}
