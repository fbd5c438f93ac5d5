import QtQuick
import QtQuick.Controls.Material
import Nolu

// The consent line: a check box and a link to the app agreement, with an
// error line under it. The link stays active while the line is disabled.
Column {
    id: line
    property bool accepted: true
    property string errorText: ""
    property bool lineEnabled: true
    signal toggled(bool value)
    signal openAgreement()

    spacing: 2

    Row {
        spacing: 0
        CheckBox {
            id: box
            objectName: "auth_app_agreement_checkbox"
            leftPadding: 0
            checked: line.accepted
            enabled: line.lineEnabled
            // A missing value counts as false.
            onToggled: line.toggled(box.checked === true)
            anchors.verticalCenter: parent.verticalCenter
        }
        Label {
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
            text: I18n.t("auth_app_agreement_prefix")
            font.pixelSize: Theme.fontBodyMedium
            color: Theme.textSecondary
        }
        Label {
            textFormat: Text.PlainText
            objectName: "auth_app_agreement_link_button"
            anchors.verticalCenter: parent.verticalCenter
            text: I18n.t("auth_app_agreement_link")
            font.pixelSize: Theme.fontBodyMedium
            color: Theme.accent
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: line.openAgreement()
            }
        }
    }

    Label {
        textFormat: Text.PlainText
        objectName: "agreementError"
        x: box.width
        visible: line.errorText.trim() !== ""
        text: line.errorText
        color: Theme.error
        font.pixelSize: Theme.fontBodySmall
    }
}
