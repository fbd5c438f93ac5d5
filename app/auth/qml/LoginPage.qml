import QtQuick
import QtQuick.Controls.Material
import Nolu
import Nolu.Auth

// "/login": the account form, the QR panel on wide windows, the region and
// language chips and the agreement line. Sign-in rules live in the login
// and QR controllers; this page holds the form and a few view flags.
Page {
    id: page
    objectName: "loginPage"

    property var route: null
    readonly property LoginController controller: route ? route.object("loginController") : null
    readonly property QrLoginController qrController: route ? route.object("qrController") : null

    property bool qrPanelVisible: false
    property bool qrActive: false
    property bool passwordObscured: true
    property bool agreementAccepted: true
    property bool rememberCredentials: true
    property string agreementError: ""

    readonly property bool loading: controller ? controller.loading : false
    readonly property bool wide: SignInViews.isWideWindow(width)
    readonly property bool qrScanEntry: {
        const args = route ? route.arguments : null
        const q = route ? route.query : null
        const has = v => v !== undefined && v !== null && String(v).trim() !== ""
        return (!!args && has(args.sid) && has(args.qt)) || (!!q && has(q.sid) && has(q.qt))
    }
    readonly property bool qrShown: wide && qrPanelVisible
    readonly property bool qrMode: qrScanEntry || qrShown

    Material.accent: "#E63946"
    background: Rectangle { color: "#F5F6F8" }

    function submit() {
        if (!agreementAccepted) {
            agreementError = I18n.t("auth_app_agreement_required")
            qrPanelVisible = false
            return
        }
        if (controller)
            controller.login(accountField.text, passwordField.text, rememberCredentials)
    }
    function setAgreement(value) {
        agreementAccepted = value
        if (value)
            agreementError = ""
        else
            qrPanelVisible = false
    }
    // The QR controller runs only while its panel is shown.
    function syncQr() {
        if (!qrController)
            return
        if (qrShown && !qrActive) {
            qrActive = true
            qrController.startIfIdle()
        } else if (!qrShown && qrActive) {
            qrActive = false
            qrController.reset()
        }
    }
    onQrShownChanged: {
        if (qrShown)
            qrPanel.wanted = true
        syncQr()
    }
    onQrControllerChanged: syncQr()
    Component.onCompleted: {
        if (!controller)
            return
        controller.savedCredentialsLoaded.connect(fillSaved)
        controller.requestSavedCredentials(false)
    }
    Component.onDestruction: if (qrController) qrController.reset()

    function fillSaved(account, password, force) {
        if (force || accountField.text === "") {
            accountField.text = account
            accountField.input.cursorPosition = account.length
        }
        if (force || passwordField.text === "") {
            passwordField.text = password
            passwordField.input.cursorPosition = password.length
        }
    }

    LanguageChip {
        objectName: "languageChip"
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 16
        z: 1
    }

    Flickable {
        id: scroller
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, card.height + 96)
        clip: true

        Rectangle {
            id: card
            objectName: "loginCard"
            width: Math.min(scroller.width - 32, 420 + 64)
            x: (scroller.width - width) / 2
            y: Math.max(56, (scroller.height - height) / 2)
            height: column.height + 64
            radius: 20
            color: "#FFFFFF"
            border.color: "#ECEDEF"

            Column {
                id: column
                x: 32
                y: 32
                width: card.width - 64
                spacing: 14

                FeatureGate {
                    flag: "region_select"
                    anchors.horizontalCenter: parent.horizontalCenter
                    // Sized by its one child, so the gate's own size rule
                    // does not chase the centred layout.
                    width: regionSelector.implicitWidth
                    height: regionSelector.implicitHeight
                    RegionSelector {
                        id: regionSelector
                        objectName: "regionSelector"
                        region: page.controller ? page.controller.region : 0
                        onChosen: value => {
                            if (!page.controller)
                                return
                            page.controller.switchRegion(value)
                            page.controller.requestSavedCredentials(true)
                        }
                    }
                }

                Rectangle {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 72
                    height: 72
                    radius: 20
                    color: "#E63946"
                    // The logo is decorative: the app's name follows as text.
                    Label { Accessible.ignored: true; anchors.centerIn: parent; text: "N"; color: "#FFFFFF"; font.pixelSize: 36; font.weight: Font.Bold }
                }
                Label {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: I18n.t("app_name")
                    font.pixelSize: 24
                    font.weight: Font.Bold
                    color: "#1F2329"
                }
                Label {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: I18n.t("login_subtitle")
                    font.pixelSize: 14
                    color: "#8A9099"
                }

                SignInField {
                    id: accountField
                    objectName: "accountField"
                    visible: !page.qrMode
                    width: parent.width
                    label: I18n.t("login_account")
                    onAccepted: passwordField.input.forceActiveFocus()
                }
                SignInField {
                    id: passwordField
                    objectName: "passwordField"
                    visible: !page.qrMode
                    width: parent.width
                    label: I18n.t("login_password")
                    password: true
                    revealed: !page.passwordObscured
                    onEyeToggled: page.passwordObscured = !page.passwordObscured
                    onAccepted: page.submit()
                }
                Row {
                    visible: !page.qrMode
                    CheckBox {
                        id: remember
                        objectName: "rememberBox"
                        checked: page.rememberCredentials
                        onToggled: page.rememberCredentials = remember.checked === true
                        // Its text is its accessible name; the text is drawn by
                        // the label beside it.
                        text: I18n.t("login_remember_credentials")
                        Accessible.name: text
                        contentItem: Item {}
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Label {
                        Accessible.ignored: true
                        anchors.verticalCenter: parent.verticalCenter
                        text: I18n.t("login_remember_credentials")
                        font.pixelSize: 13
                        color: "#5A6270"
                        MouseArea { anchors.fill: parent; onClicked: page.rememberCredentials = !page.rememberCredentials }
                    }
                }

                Column {
                    width: parent.width
                    spacing: 8
                    visible: page.controller !== null && page.controller.errorText !== ""
                    AuthErrorBox {
                        objectName: "loginErrorBox"
                        width: parent.width
                        text: page.controller ? page.controller.errorText : ""
                    }
                    Label {
                        visible: page.controller !== null && page.controller.showCrossRegionHint
                        width: parent.width
                        wrapMode: Text.Wrap
                        text: I18n.t("login_cross_region_hint")
                        font.pixelSize: 12
                        color: "#5A6270"
                    }
                    Button {
                        objectName: "crossRegionButton"
                        Accessible.name: text
                        visible: page.controller !== null && page.controller.showCrossRegionHint
                        flat: true
                        font.capitalization: Font.MixedCase
                        text: I18n.t("login_cross_region_switch_btn").arg(page.controller ? page.controller.otherRegionName : "")
                        onClicked: page.controller.switchToOtherRegion()
                    }
                }

                LoginAgreementLine {
                    objectName: "agreementLine"
                    width: parent.width
                    accepted: page.agreementAccepted
                    errorText: page.agreementError
                    lineEnabled: !page.loading
                    onToggled: value => page.setAgreement(value)
                    onOpenAgreement: Navigator.push("/app-agreement")
                }

                SignInButton {
                    objectName: "loginButton"
                    visible: !page.qrMode
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 200
                    text: I18n.t("login_btn")
                    busy: page.loading
                    enabled: !page.loading && page.agreementAccepted
                    onClicked: page.submit()
                }

                FeatureGate {
                    flag: "auth_google_login"
                    width: parent.width
                    visible: shown && !page.qrMode
                    Column {
                        width: parent.width
                        spacing: 10
                        Label {
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: I18n.t("login_third_party_divider")
                            font.pixelSize: 12
                            color: "#A0A6AF"
                        }
                        Button {
                            objectName: "googleButton"
                            Accessible.name: text
                            width: parent.width
                            height: 44
                            flat: true
                            font.capitalization: Font.MixedCase
                            text: I18n.t("login_google_btn")
                            enabled: !page.loading && page.agreementAccepted
                            onClicked: page.controller.loginWithGoogle()
                        }
                    }
                }

                Column {
                    id: links
                    visible: !page.qrMode
                    width: parent.width
                    spacing: 8
                    readonly property bool sideBySide: SignInViews.linksSideBySide(width, 280)
                    SignInLink {
                        objectName: "phoneLink"
                        anchors.horizontalCenter: parent.horizontalCenter
                        visible: page.controller !== null && page.controller.phoneLoginEnabled
                        enabled: !page.loading
                        text: I18n.t("login_to_phone")
                        onClicked: Navigator.push("/phone-login")
                    }
                    Item {
                        width: parent.width
                        height: links.sideBySide ? registerLink.height : registerLink.height * 2 + 8
                        FeatureGate {
                            id: registerGate
                            flag: "auth_register"
                            width: registerLink.implicitWidth
                            height: registerLink.implicitHeight
                            SignInLink {
                                id: registerLink
                                objectName: "registerLink"
                                enabled: !page.loading
                                text: I18n.t("login_to_register")
                                onClicked: Navigator.push("/register")
                            }
                        }
                        SignInLink {
                            objectName: "resetLink"
                            anchors.right: parent.right
                            y: links.sideBySide ? 0 : registerLink.height + 8
                            enabled: !page.loading
                            text: I18n.t("login_to_reset")
                            onClicked: Navigator.push("/reset-password")
                        }
                    }
                }

                Button {
                    objectName: "qrToggle"
                    Accessible.name: text
                    visible: page.wide
                    anchors.horizontalCenter: parent.horizontalCenter
                    flat: true
                    enabled: page.agreementAccepted
                    icon.source: "qrc:/assets/icons/qr_code.svg"
                    icon.width: 18
                    icon.height: 18
                    font.capitalization: Font.MixedCase
                    text: I18n.t(page.qrPanelVisible ? "login_qr_toggle_hide" : "login_qr_toggle_show")
                    onClicked: page.qrPanelVisible = !page.qrPanelVisible
                }

                // The QR panel is made the first time it shows, then kept.
                Loader {
                    id: qrPanel
                    property bool wanted: false
                    active: wanted
                    visible: page.qrShown
                    anchors.horizontalCenter: parent.horizontalCenter
                    source: "QrLoginPanel.qml"
                }
                Binding {
                    target: qrPanel.item
                    property: "controller"
                    value: page.qrController
                    when: qrPanel.item !== null
                }

                Label {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: I18n.t("login_hint")
                    font.pixelSize: 12
                    color: "#A0A6AF"
                }
            }
        }
    }
}
