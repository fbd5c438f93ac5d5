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
            // Named by the sentence it stands for (its text, which screen
            // readers take as its name); the sentence is drawn beside it.
            text: I18n.t("auth_app_agreement_prefix").trim() + " " + I18n.t("auth_app_agreement_link")
            Accessible.name: text
            // Room for the box itself; the sentence beside it starts after it.
            contentItem: Item { implicitWidth: box.indicator.width + box.spacing }
            indicator: CheckMarkIndicator { control: box }
            // A missing value counts as false.
            onToggled: line.toggled(box.checked === true)
            anchors.verticalCenter: parent.verticalCenter
        }
        Label {
            Accessible.ignored: true
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
            text: I18n.t("auth_app_agreement_prefix")
            font.pixelSize: Theme.fontBodyMedium
            color: Theme.textSecondary
        }
        SignInLink {
            objectName: "auth_app_agreement_link_button"
            anchors.verticalCenter: parent.verticalCenter
            text: I18n.t("auth_app_agreement_link")
            onClicked: line.openAgreement()
        }
    }

    // An alert, announced when it appears (a Label would be re-roled as
    // plain text once a screen reader starts).
    Item {
        Accessible.role: Accessible.AlertMessage
        Accessible.name: line.errorText
        x: box.width
        visible: line.errorText.trim() !== ""
        implicitWidth: agreementError.implicitWidth
        implicitHeight: agreementError.implicitHeight
        Label {
            id: agreementError
            objectName: "agreementError"
            Accessible.ignored: true
            textFormat: Text.PlainText
            text: line.errorText
            color: Theme.error
            font.pixelSize: Theme.fontBodyMedium
        }
    }
}
