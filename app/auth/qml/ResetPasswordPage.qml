import QtQuick
import QtQuick.Controls.Material
import Nolu
import Nolu.Auth

// "/reset-password": e-mail, new password, a captcha before the e-mailed
// code; the rules live in the reset controller.
Page {
    id: page
    objectName: "resetPage"
    // A page is read out by its title (it shows its own heading).
    Accessible.name: I18n.t("reset_title")
    property var route: null
    readonly property ResetPasswordController controller: route ? route.object("resetController") : null
    property bool showPassword: false
    readonly property bool submitting: controller ? controller.isSubmitting : false

    Material.accent: Theme.accent
    background: Rectangle { color: Theme.pageBackground }

    function submit() {
        if (controller)
            controller.submit(emailField.text, codeField.text, passwordField.text)
    }

    // Escape leaves as the back button does.
    Keys.onEscapePressed: pageBar.goBack()

    header: SignInPageHeader {
        id: pageBar
        title: I18n.t("reset_title")
        route: page.route
        region: page.controller ? page.controller.region : 0
        onRegionChosen: value => page.controller.switchRegion(value)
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
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: I18n.t("reset_subtitle")
                    font.pixelSize: Theme.fontBodyLarge
                    color: Theme.textMuted
                }
                SignInField {
                    id: emailField
                    objectName: "resetEmail"
                    width: parent.width
                    label: I18n.t("auth_email")
                }
                SignInField {
                    id: passwordField
                    objectName: "resetPassword"
                    width: parent.width
                    label: I18n.t("reset_new_password")
                    password: true
                    revealed: page.showPassword
                    onEyeToggled: page.showPassword = !page.showPassword
                }
                Item {
                    width: parent.width
                    height: 66
                    Row {
                        visible: page.controller !== null && page.controller.canSendCode
                        width: parent.width
                        spacing: 10
                        SignInField {
                            id: captchaField
                            objectName: "resetCaptcha"
                            width: parent.width - captcha.width - refresh.width - 20
                            label: I18n.t("auth_captcha")
                        }
                        CaptchaImageView {
                            id: captcha
                            objectName: "resetCaptchaImage"
                            anchors.bottom: captchaField.bottom
                            image: page.controller ? page.controller.captchaImage : ""
                            loading: page.controller ? page.controller.isLoadingCaptcha : false
                            onTapped: page.controller.loadCaptcha()
                        }
                        AppToolButton {
                            id: refresh
                            anchors.bottom: captchaField.bottom
                            text: "⟳"
                            font.pixelSize: Theme.fontSection
                            focusPolicy: Qt.StrongFocus
                            Accessible.name: I18n.t("auth_refresh_captcha")
                            ToolTip.text: I18n.t("auth_refresh_captcha")
                            ToolTip.visible: hovered
                            onClicked: page.controller.loadCaptcha()
                        }
                    }
                }
                Row {
                    width: parent.width
                    spacing: 10
                    SignInField {
                        id: codeField
                        objectName: "resetCode"
                        width: parent.width - sendButton.width - 10
                        label: I18n.t("auth_email_code")
                        onAccepted: page.submit()
                    }
                    AppButton {
                        id: sendButton
                        objectName: "resetSendCode"
                        Accessible.name: SignInViews.sendCodeText(page.controller ? page.controller.countdown : 0, I18n.t("auth_send_code_btn"))
                        anchors.bottom: codeField.bottom
                        width: 120
                        height: 44
                        flat: true
                        font.capitalization: Font.MixedCase
                        enabled: page.controller !== null
                        waiting: page.controller !== null && !page.controller.canSendCode
                        text: page.controller && page.controller.isSendingCode
                              ? "…" : SignInViews.sendCodeText(page.controller ? page.controller.countdown : 0,
                                                               I18n.t("auth_send_code_btn"))
                        onClicked: page.controller.sendCode(captchaField.text, emailField.text)
                    }
                }
                AuthErrorBox {
                    objectName: "resetErrorBox"
                    width: parent.width
                    text: page.controller ? page.controller.errorText : ""
                }
                SignInButton {
                    objectName: "resetButton"
                    width: parent.width
                    height: 44
                    text: I18n.t("reset_btn")
                    busy: page.submitting
                    onClicked: page.submit()
                }
                Item {
                    width: parent.width
                    height: toLogin.height
                    SignInLink {
                        id: toLogin
                        text: I18n.t("reset_to_login")
                        onClicked: if (Navigator.currentRoute !== "/login") Navigator.resetTo("/login")
                    }
                    SignInLink {
                        anchors.right: parent.right
                        text: I18n.t("reset_to_register")
                        onClicked: if (Navigator.currentRoute !== "/register") Navigator.push("/register")
                    }
                }
            }
        }
    }
}
