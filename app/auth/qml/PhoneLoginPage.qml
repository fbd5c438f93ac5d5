pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Nolu
import Nolu.Auth

// "/phone-login": sign-in with an SMS code, or binding a number to the
// signed-in account ({"mode": "bind"}). A captcha row appears when the
// server asks for one. The rules live in the phone controller.
Page {
    id: page
    objectName: "phonePage"
    // A page is read out by its title (it shows its own heading).
    Accessible.name: I18n.t(page.bind ? "phone_bind_title" : "phone_login_title")
    property var route: null
    readonly property PhoneLoginController controller: route ? route.object("phoneController") : null
    readonly property bool bind: controller ? controller.bindMode : false

    Material.accent: Theme.accent
    background: Rectangle { color: Theme.pageBackground }

    // Escape leaves as the back button does.
    Keys.onEscapePressed: pageBar.goBack()

    header: SignInPageHeader {
        id: pageBar
        title: I18n.t(page.bind ? "phone_bind_title" : "phone_login_title")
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
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: I18n.t(page.bind ? "phone_bind_subtitle" : "phone_login_subtitle")
                    font.pixelSize: Theme.fontBodyLarge
                    color: Theme.textMuted
                }
                Rectangle {
                    objectName: "phoneRegionNotice"
                    visible: !page.bind && page.controller !== null && page.controller.authMethodsLoaded
                             && !page.controller.phoneAllowed
                    width: parent.width
                    height: visible ? notice.implicitHeight + 20 : 0
                    radius: Theme.radiusMedium
                    color: Theme.infoSurface
                    Row {
                        x: 12
                        y: 10
                        spacing: 8
                        width: parent.width - 24
                        TintedSvgIcon { width: 16; height: 16; asset: "assets/icons/info.svg"; color: Theme.info }
                        Label {
                            id: notice
                            textFormat: Text.PlainText
                            width: parent.width - 24
                            wrapMode: Text.Wrap
                            text: I18n.t("phone_login_disabled_region")
                            font.pixelSize: Theme.fontBodyMedium
                            color: Theme.infoText
                        }
                    }
                }
                Row {
                    width: parent.width
                    spacing: 10
                    Column {
                        spacing: 6
                        Label { Accessible.ignored: true; textFormat: Text.PlainText; text: I18n.t("phone_login_country_code"); font.pixelSize: Theme.fontBodyMedium; color: Theme.textSecondary }
                        AppComboBox {
                            id: country
                            objectName: "phoneCountry"
                            Accessible.name: I18n.t("phone_login_country_code") + " " + displayText
                            width: 130
                            height: 44
                            model: page.controller ? page.controller.countryCodes : []
                            textRole: "value"
                            valueRole: "value"
                            displayText: page.controller ? page.controller.countryCode : "+86"
                            delegate: AppItemDelegate {
                                required property var modelData
                                width: 240
                                text: modelData.value + "  " + (modelData.labelKey ? I18n.t(modelData.labelKey) : modelData.label)
                            }
                            onActivated: index => {
                                if (page.controller)
                                    page.controller.countryCode = page.controller.countryCodes[index].value
                            }
                        }
                    }
                    SignInField {
                        id: phoneField
                        objectName: "phoneNumber"
                        width: parent.width - 140
                        label: I18n.t("phone_login_phone_label")
                        placeholder: I18n.t("phone_login_phone_hint")
                        input.inputMethodHints: Qt.ImhDialableCharactersOnly
                        onTextChanged: {
                            const digits = SignInViews.digitsOnly(text)
                            if (digits !== text) {
                                text = digits
                                input.cursorPosition = digits.length
                            }
                            if (page.controller)
                                page.controller.phoneText = digits
                        }
                    }
                }
                Row {
                    visible: page.controller !== null && page.controller.captchaRequired
                    width: parent.width
                    spacing: 10
                    SignInField {
                        id: captchaField
                        objectName: "phoneCaptcha"
                        width: parent.width - 120
                        label: I18n.t("auth_captcha")
                        placeholder: I18n.t("auth_error_captcha_required")
                        text: page.controller ? page.controller.captchaValue : ""
                        onTextChanged: if (page.controller) page.controller.captchaValue = text
                    }
                    CaptchaImageView {
                        objectName: "phoneCaptchaImage"
                        anchors.bottom: captchaField.bottom
                        width: 110
                        image: page.controller ? page.controller.captchaImage : ""
                        loading: page.controller ? page.controller.isLoadingCaptcha : false
                        onTapped: {
                            if (!page.controller || page.controller.isLoadingCaptcha)
                                return
                            page.controller.captchaValue = ""
                            page.controller.refreshCaptcha()
                        }
                    }
                }
                Row {
                    width: parent.width
                    spacing: 10
                    SignInField {
                        id: codeField
                        objectName: "phoneCode"
                        width: parent.width - 140
                        label: I18n.t("phone_login_code_label")
                        // The code's length, said in words: a bare "6" read as a value.
                        placeholder: I18n.t("phone_login_code_hint")
                        input.maximumLength: 6
                        input.inputMethodHints: Qt.ImhDigitsOnly
                        onTextChanged: {
                            const digits = SignInViews.digitsOnly(text)
                            if (digits !== text)
                                text = digits
                            if (page.controller)
                                page.controller.smsCode = digits
                        }
                        onAccepted: if (page.controller) page.controller.submit()
                    }
                    AppButton {
                        objectName: "phoneSendCode"
                        Accessible.name: SignInViews.sendCodeText(page.controller ? page.controller.countdown : 0, I18n.t("phone_login_send_code"))
                        anchors.bottom: codeField.bottom
                        width: 130
                        height: 44
                        flat: true
                        font.capitalization: Font.MixedCase
                        // Kept enabled while the code is sent and the resend waits, so it
                        // keeps the keyboard.
                        enabled: page.controller !== null && (page.controller.canSendCode || waiting)
                        waiting: page.controller !== null && (page.controller.isSendingCode || page.controller.countdown > 0)
                        text: page.controller && page.controller.isSendingCode
                              ? "…" : SignInViews.sendCodeText(page.controller ? page.controller.countdown : 0,
                                                               I18n.t("phone_login_send_code"))
                        onClicked: page.controller.sendCode()
                    }
                }
                SignInButton {
                    objectName: "phoneSubmit"
                    width: parent.width
                    text: I18n.t(page.bind ? "phone_bind_submit" : "phone_login_submit")
                    busy: page.controller ? page.controller.isSubmitting : false
                    // Busy, not disabled, while it runs: a disabled button
                    // gives up the keyboard.
                    enabled: page.controller !== null && (page.controller.canSubmit || page.controller.isSubmitting)
                    onClicked: page.controller.submit()
                }
                SignInLink {
                    visible: !page.bind
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: I18n.t("phone_login_switch_to_email")
                    onClicked: {
                        if (Navigator.currentRoute === "/login")
                            return
                        if (Navigator.canPop)
                            Navigator.pop()
                        else
                            Navigator.resetTo("/login")
                    }
                }
            }
        }
    }
}
