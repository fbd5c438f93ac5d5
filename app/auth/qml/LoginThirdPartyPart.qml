import QtQuick
import QtQuick.Controls.Material
import Nolu

// The third-party sign-in of the login page, below "Sign in": a divider line
// and the Google button. Made only once its feature flag is on.
Column {
    id: part
    property bool buttonEnabled: true
    signal googleClicked()

    spacing: Theme.spacingSmall

    Label {
        textFormat: Text.PlainText
        anchors.horizontalCenter: parent.horizontalCenter
        text: I18n.t("login_third_party_divider")
        font.pixelSize: Theme.fontBodySmall
        color: Theme.textHint
    }
    AppButton {
        objectName: "googleButton"
        Accessible.name: text
        width: parent.width
        height: Theme.controlHeight
        flat: true
        font.capitalization: Font.MixedCase
        text: I18n.t("login_google_btn")
        enabled: part.buttonEnabled
        onClicked: part.googleClicked()
    }
}
