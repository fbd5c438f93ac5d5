import QtQuick
import QtQuick.Controls.Material
import Nolu
import Nolu.Auth

// "/register": e-mail, password and the e-mailed code; the rules live in
// the registration controller.
Page {
    id: page
    objectName: "registerPage"
    // A page is read out by its title (it shows its own heading).
    Accessible.name: I18n.t("register_title")
    property var route: null
    readonly property RegisterController controller: route ? route.object("registerController") : null
    property bool showPassword: false
    property bool agreementAccepted: true
    property string agreementError: ""
    readonly property bool submitting: controller ? controller.isSubmitting : false

    Material.accent: Theme.accent
    background: Rectangle { color: Theme.pageBackground }

    function ensureAgreementAccepted() {
        if (!agreementAccepted) {
            agreementError = I18n.t("auth_app_agreement_required")
            return false
        }
        return true
    }
    function submit() {
        if (ensureAgreementAccepted() && controller)
            controller.submit(emailField.text, codeField.text, passwordField.text)
    }

    // Escape leaves as the back button does.
    Keys.onEscapePressed: pageBar.goBack()

    header: SignInPageHeader {
        id: pageBar
        title: I18n.t("register_title")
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

                Rectangle {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 72
                    height: 72
                    radius: Theme.radiusCard
                    color: Theme.accent
                    // The logo is decorative.
                    // Its mark is drawn from SVG (the letter in the UI font's bold, as
                    // outlines), not set as text: a text style of its own would cost the
                    // start a font face of its own.
                    TintedSvgIcon { anchors.centerIn: parent; width: 27; height: 53; asset: "assets/icons/app_logo_mark.svg"; color: Theme.onAccent }
                }
                Label {
                    textFormat: Text.PlainText
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: I18n.t("register_subtitle")
                    font.pixelSize: Theme.fontBodyLarge
                    color: Theme.textMuted
                }
                SignInField {
                    id: emailField
                    objectName: "registerEmail"
                    width: parent.width
                    label: I18n.t("auth_email")
                    onAccepted: passwordField.input.forceActiveFocus()
                }
                SignInField {
                    id: passwordField
                    objectName: "registerPassword"
                    width: parent.width
                    label: I18n.t("auth_password")
                    password: true
                    revealed: page.showPassword
                    onEyeToggled: page.showPassword = !page.showPassword
                    onAccepted: codeField.input.forceActiveFocus()
                }
                Row {
                    width: parent.width
                    spacing: 10
                    SignInField {
                        id: codeField
                        objectName: "registerCode"
                        width: parent.width - sendButton.width - 10
                        label: I18n.t("auth_email_code")
                        onAccepted: page.submit()
                    }
                    AppButton {
                        id: sendButton
                        objectName: "registerSendCode"
                        Accessible.name: SignInViews.sendCodeText(page.controller ? page.controller.countdown : 0, I18n.t("auth_send_code_btn"))
                        anchors.bottom: codeField.bottom
                        width: 120
                        height: 44
                        flat: true
                        font.capitalization: Font.MixedCase
                        enabled: page.controller !== null && page.agreementAccepted
                        waiting: page.controller !== null && !page.controller.canSendCode
                        text: page.controller && page.controller.isSendingCode
                              ? "…" : SignInViews.sendCodeText(page.controller ? page.controller.countdown : 0,
                                                               I18n.t("auth_send_code_btn"))
                        onClicked: if (page.ensureAgreementAccepted()) page.controller.sendCode(emailField.text)
                    }
                }
                LoginAgreementLine {
                    width: parent.width
                    accepted: page.agreementAccepted
                    errorText: page.agreementError
                    lineEnabled: !page.submitting
                    onToggled: value => {
                        page.agreementAccepted = value
                        if (value)
                            page.agreementError = ""
                    }
                    onOpenAgreement: Navigator.push("/app-agreement")
                }
                AuthErrorBox {
                    objectName: "registerErrorBox"
                    width: parent.width
                    text: page.controller ? page.controller.errorText : ""
                }
                SignInButton {
                    objectName: "registerButton"
                    width: parent.width
                    height: 44
                    text: I18n.t("register_btn")
                    busy: page.submitting
                    enabled: page.agreementAccepted
                    onClicked: page.submit()
                }
                SignInLink {
                    visible: page.controller !== null && page.controller.phoneRegisterEnabled
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: I18n.t("register_to_phone")
                    onClicked: Navigator.push("/phone-login")
                }
                Item {
                    width: parent.width
                    readonly property bool sideBySide: SignInViews.linksSideBySide(width, 320)
                    height: sideBySide ? toLogin.height : toLogin.height * 2 + 8
                    SignInLink {
                        id: toLogin
                        text: I18n.t("register_to_login")
                        onClicked: if (Navigator.currentRoute !== "/login") Navigator.resetTo("/login")
                    }
                    SignInLink {
                        anchors.right: parent.right
                        y: parent.sideBySide ? 0 : toLogin.height + 8
                        text: I18n.t("register_to_reset")
                        onClicked: if (Navigator.currentRoute !== "/reset-password") Navigator.push("/reset-password")
                    }
                }
            }
        }
    }
}
