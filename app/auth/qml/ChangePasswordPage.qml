import QtQuick
import QtQuick.Controls.Material
import Nolu
import Nolu.Auth

// "/change-password": an e-mailed code, the new password twice. After a
// change the controller signs this device out and opens "/login".
Page {
    id: page
    objectName: "changePasswordPage"
    // A page is read out by its title (it shows its own heading).
    Accessible.name: I18n.t("me_change_password_title")
    property var route: null
    readonly property ChangePasswordController controller: route ? route.object("changePasswordController") : null
    property bool showPassword: false
    readonly property bool submitting: controller ? controller.submitting : false

    Material.accent: Theme.accent
    background: Rectangle { color: Theme.pageBackground }
    // The banners keep clear of the title bar.
    readonly property real overlayTop: pageBar.height

    function submit() {
        if (controller)
            controller.submit(codeField.text, passwordField.text, confirmField.text)
    }

    // Escape leaves as the back button does.
    Keys.onEscapePressed: pageBar.goBack()

    header: SignInPageHeader {
        id: pageBar
        title: I18n.t("me_change_password_title")
        route: page.route
        showChips: false
    }

    Flickable {
        id: scroller
        anchors.fill: parent
        contentWidth: width
        contentHeight: card.height + 64
        clip: true

        Rectangle {
            id: card
            width: Math.min(scroller.width - 32, 420 + 64)
            x: (scroller.width - width) / 2
            y: 32
            height: column.height + 64
            radius: Theme.radiusCard
            color: Theme.surface
            border.color: Theme.border

            Column {
                id: column
                x: 32
                y: 32
                width: card.width - 64
                spacing: 14

                Label {
                    textFormat: Text.PlainText
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: I18n.t("me_change_password_subtitle")
                    font.pixelSize: Theme.fontBodyLarge
                    color: Theme.textMuted
                }
                Row {
                    width: parent.width
                    spacing: 10
                    SignInField {
                        id: codeField
                        objectName: "changeCode"
                        width: parent.width - sendButton.width - 10
                        label: I18n.t("auth_email_code")
                        onAccepted: passwordField.input.forceActiveFocus()
                    }
                    AppButton {
                        id: sendButton
                        objectName: "changeSendCode"
                        Accessible.name: SignInViews.sendCodeText(page.controller ? page.controller.countdown : 0, I18n.t("auth_send_code_btn"))
                        anchors.bottom: codeField.bottom
                        width: 120
                        height: 44
                        flat: true
                        font.capitalization: Font.MixedCase
                        enabled: page.controller !== null
                        waiting: page.controller !== null && (page.controller.sendingCode || page.controller.countdown > 0)
                        text: page.controller && page.controller.sendingCode
                              ? "…" : SignInViews.sendCodeText(page.controller ? page.controller.countdown : 0,
                                                               I18n.t("auth_send_code_btn"))
                        onClicked: page.controller.sendEmailCode()
                    }
                }
                SignInField {
                    id: passwordField
                    objectName: "changePassword"
                    width: parent.width
                    label: I18n.t("reset_new_password")
                    password: true
                    revealed: page.showPassword
                    onEyeToggled: page.showPassword = !page.showPassword
                    onAccepted: page.submit()
                }
                SignInField {
                    id: confirmField
                    objectName: "changeConfirm"
                    width: parent.width
                    label: I18n.t("reset_confirm_password")
                    password: true
                    revealed: page.showPassword
                    onEyeToggled: page.showPassword = !page.showPassword
                    onAccepted: page.submit()
                }
                AuthErrorBox {
                    objectName: "changeErrorBox"
                    width: parent.width
                    text: page.controller ? page.controller.errorText : ""
                }
                SignInButton {
                    objectName: "changeSubmit"
                    width: parent.width
                    text: I18n.t("me_change_password_submit")
                    busy: page.submitting
                    onClicked: page.submit()
                }
            }
        }
    }
}
