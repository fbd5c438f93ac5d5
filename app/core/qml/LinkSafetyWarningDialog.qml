import QtQuick
import QtQuick.Controls.Material
import Nolu

// The warning before a link the server doubts opens: the host it really
// leads to, then back (the default) or open anyway.
Column {
    id: dialog
    objectName: "linkSafetyWarningDialog"
    property int dialogId: -1
    property string host: ""
    spacing: 12
    Accessible.role: Accessible.Dialog
    Accessible.name: I18n.t("link_safety_warning_title")

    Row {
        width: dialog.width
        spacing: 8
        TintedSvgIcon {
            width: 22
            height: 22
            anchors.verticalCenter: parent.verticalCenter
            asset: "assets/icons/warning.svg"
            color: Theme.linkWarning
        }
        Label {
            textFormat: Text.PlainText
            width: parent.width - 30
            text: I18n.t("link_safety_warning_title")
            font.pixelSize: Theme.fontSection
            font.weight: Font.Bold
            color: Theme.linkWarning
            wrapMode: Text.Wrap
        }
    }
    Label {
        textFormat: Text.PlainText
        width: dialog.width
        text: I18n.t("link_safety_warning_body")
        font.pixelSize: Theme.fontBodyLarge
        color: Theme.textSecondary
        wrapMode: Text.Wrap
    }
    Rectangle {
        width: dialog.width
        height: hostColumn.implicitHeight + 20
        radius: Theme.radiusMedium
        color: Theme.surfaceMuted
        Column {
            id: hostColumn
            x: 12
            y: 10
            width: parent.width - 24
            spacing: 4
            Label {
                textFormat: Text.PlainText
                width: parent.width
                text: I18n.t("link_safety_real_host")
                font.pixelSize: Theme.fontBodyMedium
                color: Theme.textSecondary
            }
            Label {
                objectName: "linkSafetyHost"
                textFormat: Text.PlainText
                width: parent.width
                text: dialog.host
                font.pixelSize: Theme.fontBodyMedium
                font.weight: Font.Bold
                color: Theme.textPrimary
                wrapMode: Text.WrapAnywhere
            }
        }
    }
    Row {
        anchors.right: parent.right
        spacing: 8
        DialogButton {
            objectName: "linkSafetyBack"
            neutral: true
            focus: true
            text: I18n.t("link_safety_back")
            onClicked: CoreViews.dialogs.close(dialog.dialogId, false)
        }
        AppButton {
            objectName: "linkSafetyProceed"
            Accessible.name: text
            font.capitalization: Font.MixedCase
            highlighted: true
            Material.accent: Theme.linkWarning
            text: I18n.t("link_safety_proceed")
            onClicked: CoreViews.dialogs.close(dialog.dialogId, true)
        }
    }
}
