import QtQuick
import QtQuick.Controls.Material
import Nolu
import Nolu.Auth

// "/login": the account form, the QR panel on wide windows, the region and
// language chips and the agreement line. Sign-in rules live in the login and
// QR controllers and the page state (LoginPageState); this page lays out and
// forwards the user's actions.
Page {
    id: page
    objectName: "loginPage"
    // A page is read out by its title (it shows its own heading).
    Accessible.name: I18n.t("login_btn")

    property var route: null
    readonly property LoginController controller: route ? route.object("loginController") : null
    readonly property QrLoginController qrController: route ? route.object("qrController") : null
    readonly property LoginPageState form: route ? route.object("loginPageState") : null

    readonly property bool loading: controller ? controller.loading : false
    readonly property bool agreementAccepted: form ? form.agreementAccepted : true
    readonly property bool qrMode: form ? form.qrMode : false
    readonly property bool qrShown: form ? form.qrShown : false
    readonly property string errorText: controller ? controller.errorText : ""
    // True from the first error on, then kept.
    property bool errorShown: errorText !== ""

    Material.accent: Theme.accent
    background: Rectangle { color: Theme.pageBackground }

    Binding {
        target: page.form
        property: "windowWidth"
        value: page.width
        when: page.form !== null
    }
    onQrShownChanged: if (qrShown) qrPanel.wanted = true
    // The root stack hands a page its route once the page is made: the form
    // is prefilled when its state arrives, once, whichever comes first.
    property bool prefilled: false
    function prefillOnce() {
        if (prefilled || !form)
            return
        prefilled = true
        // Connected first: the store may answer at once.
        form.rememberedAccountFilled.connect(page.passwordAfterRememberedAccount)
        form.prefillSavedCredentials(false)
    }
    // The remembered account arrives after the page is made: the keyboard
    // waiting in the empty account field moves on to the password.
    function passwordAfterRememberedAccount() {
        if (accountField.input.focus)
            passwordField.input.forceActiveFocus()
    }
    onFormChanged: prefillOnce()
    Component.onCompleted: {
        prefillOnce()
        // The keyboard starts in the first field still to fill.
        const first = accountField.text === "" ? accountField : passwordField
        first.input.forceActiveFocus()
    }

    // Keeps a span of the card in view: the focused field, or the error with
    // "Sign in" below it once an error pushed the button down.
    function reveal(first, last) {
        if (!first || !first.visible)
            return
        const end = last && last.visible ? last : first
        const top = first.mapToItem(scroller.contentItem, 0, 0).y
        const bottom = end.mapToItem(scroller.contentItem, 0, end.height).y
        scroller.contentY = SignInViews.scrollToShow(scroller.contentY, scroller.height, scroller.contentHeight,
                                                     top, bottom, Theme.spacingLarge)
    }
    function revealError() {
        if (errorText !== "")
            revealErrorSoon.restart()
    }
    function revealFocusedField() {
        if (accountField.input.activeFocus)
            reveal(accountField, null)
        else if (passwordField.input.activeFocus)
            reveal(passwordField, null)
    }
    onErrorTextChanged: {
        if (errorText !== "")
            errorShown = true
        revealError()
    }
    onHeightChanged: revealFieldSoon.restart()
    // After the pending layout: the card's size and its items' places.
    Timer { id: revealErrorSoon; interval: 0; onTriggered: page.reveal(errorColumn, loginButton) }
    Timer { id: revealFieldSoon; interval: 0; onTriggered: page.revealFocusedField() }
    Connections {
        target: accountField.input
        function onActiveFocusChanged() { page.revealFocusedField() }
    }
    Connections {
        target: passwordField.input
        function onActiveFocusChanged() { page.revealFocusedField() }
    }
    // The card grows once the error box is laid out.
    Connections {
        target: column
        function onHeightChanged() { page.revealError() }
    }

    Flickable {
        id: scroller
        objectName: "loginScroller"
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, card.y + card.height + Theme.spacingLarge)
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {
            policy: scroller.contentHeight > scroller.height ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff
            Accessible.name: I18n.t("login_btn")
        }

        Rectangle {
            id: card
            objectName: "loginCard"
            width: Math.min(scroller.width - 2 * Theme.pagePadding, Theme.formMaxWidth + 2 * Theme.spacingXLarge)
            x: (scroller.width - width) / 2
            // Centred when it fits; beside the language chip when the window
            // leaves room for both, else below it.
            readonly property bool besideChip: x + width + Theme.spacingLarge <= languageChip.x
            y: Math.max(besideChip ? Theme.spacingLarge : chipRow.height, (scroller.height - height) / 2)
            height: column.height + 2 * Theme.spacingXLarge
            radius: Theme.radiusCard
            color: Theme.surface
            border.color: Theme.border

            Column {
                id: column
                x: Theme.spacingXLarge
                y: Theme.spacingXLarge
                width: card.width - 2 * Theme.spacingXLarge
                spacing: Theme.spacingMedium

                // Gated parts are made (and their files compiled) only once
                // their flag is on.
                FeatureGate {
                    id: regionGate
                    flag: "region_select"
                    anchors.horizontalCenter: parent.horizontalCenter
                    source: Qt.resolvedUrl("RegionSelector.qml")
                }
                Binding {
                    target: regionGate.item
                    property: "objectName"
                    value: "regionSelector"
                    when: regionGate.item !== null
                }
                Binding {
                    target: regionGate.item
                    property: "region"
                    value: page.controller ? page.controller.region : 0
                    when: regionGate.item !== null
                }
                Connections {
                    target: regionGate.item
                    ignoreUnknownSignals: true
                    function onChosen(value) { if (page.form) page.form.chooseRegion(value) }
                }

                Column {
                    width: parent.width
                    spacing: Theme.spacingXSmall
                    Rectangle {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 64
                        height: 64
                        radius: Theme.radiusCard
                        color: Theme.accent
                        // The logo is decorative: the app's name follows as text.
                        // Its mark is drawn from SVG (the letter in the UI font's bold, as
                        // outlines), not set as text: a text style of its own would cost the
                        // start a font face of its own.
                        TintedSvgIcon { anchors.centerIn: parent; width: 27; height: 53; asset: "assets/icons/app_logo_mark.svg"; color: Theme.onAccent }
                    }
                    Label {
                        textFormat: Text.PlainText
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: I18n.t("app_name")
                        font.pixelSize: Theme.fontHeadline
                        font.weight: Font.Bold
                        color: Theme.textPrimary
                    }
                    Label {
                        textFormat: Text.PlainText
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        text: I18n.t("login_subtitle")
                        font.pixelSize: Theme.fontBodyLarge
                        color: Theme.textMuted
                    }
                }

                SignInField {
                    id: accountField
                    objectName: "accountField"
                    visible: !page.qrMode
                    width: parent.width
                    label: I18n.t("login_account")
                    text: page.form ? page.form.account : ""
                    onTextChanged: if (page.form) page.form.account = text
                    onAccepted: passwordField.input.forceActiveFocus()
                }
                SignInField {
                    id: passwordField
                    objectName: "passwordField"
                    visible: !page.qrMode
                    width: parent.width
                    label: I18n.t("login_password")
                    password: true
                    revealed: page.form ? !page.form.passwordObscured : false
                    text: page.form ? page.form.password : ""
                    onTextChanged: if (page.form) page.form.password = text
                    onEyeToggled: if (page.form) page.form.togglePasswordObscured()
                    onAccepted: if (page.form) page.form.submit()
                }
                Row {
                    visible: !page.qrMode
                    height: remember.implicitHeight
                    CheckBox {
                        id: remember
                        objectName: "rememberBox"
                        leftPadding: 0
                        topPadding: 0
                        bottomPadding: 0
                        implicitHeight: 32
                        checked: page.form ? page.form.rememberCredentials : true
                        onToggled: if (page.form) page.form.rememberCredentials = remember.checked === true
                        // Its text is its accessible name; the text is drawn by
                        // the label beside it.
                        text: I18n.t("login_remember_credentials")
                        Accessible.name: text
                        // Room for the box itself; the sentence beside it starts after it.
                        contentItem: Item { implicitWidth: remember.indicator.width + remember.spacing }
                        indicator: CheckMarkIndicator { control: remember }
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Label {
                        Accessible.ignored: true
                        textFormat: Text.PlainText
                        anchors.verticalCenter: parent.verticalCenter
                        text: I18n.t("login_remember_credentials")
                        font.pixelSize: Theme.fontBodyMedium
                        color: Theme.textSecondary
                        MouseArea {
                            anchors.fill: parent
                            onClicked: if (page.form) page.form.rememberCredentials = !page.form.rememberCredentials
                        }
                    }
                }

                // Without a keyring the box keeps the account only: say so
                // where the box is, before the user relies on it.
                Label {
                    objectName: "passwordNotKeptNote"
                    visible: !page.qrMode && page.form !== null && !page.form.passwordsKept
                             && page.form.rememberCredentials
                    width: parent.width
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                    text: I18n.t("login_password_not_kept")
                    font.pixelSize: Theme.fontBodySmall
                    color: Theme.textSecondary
                }

                // Made with the first error, then kept: a start without one
                // never builds the box, its icon and the region switch.
                Column {
                    id: errorColumn
                    width: parent.width
                    visible: page.errorText !== ""
                    Loader {
                        id: errorPart
                        width: parent.width
                        active: page.errorShown
                        source: "LoginErrorPart.qml"
                    }
                }
                Binding {
                    target: errorPart.item
                    property: "errorText"
                    value: page.errorText
                    when: errorPart.item !== null
                }
                Binding {
                    target: errorPart.item
                    property: "crossRegionHint"
                    value: page.controller !== null && page.controller.showCrossRegionHint
                    when: errorPart.item !== null
                }
                Binding {
                    target: errorPart.item
                    property: "otherRegionName"
                    value: page.controller ? I18n.t(page.controller.otherRegionNameKey) : ""
                    when: errorPart.item !== null
                }
                Connections {
                    target: errorPart.item
                    ignoreUnknownSignals: true
                    function onSwitchRegion() { page.controller.switchToOtherRegion() }
                }

                LoginAgreementLine {
                    objectName: "agreementLine"
                    width: parent.width
                    accepted: page.agreementAccepted
                    errorText: page.form ? page.form.agreementError : ""
                    lineEnabled: !page.loading
                    onToggled: value => { if (page.form) page.form.setAgreementAccepted(value) }
                    onOpenAgreement: Navigator.push("/app-agreement")
                }

                SignInButton {
                    id: loginButton
                    objectName: "loginButton"
                    visible: !page.qrMode
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 200
                    implicitHeight: Theme.controlHeight
                    text: I18n.t("login_btn")
                    busy: page.loading
                    enabled: page.agreementAccepted
                    onClicked: if (page.form) page.form.submit()
                }

                FeatureGate {
                    id: thirdPartyGate
                    flag: "auth_google_login"
                    width: parent.width
                    visible: shown && !page.qrMode
                    source: Qt.resolvedUrl("LoginThirdPartyPart.qml")
                }
                Binding {
                    target: thirdPartyGate.item
                    property: "buttonEnabled"
                    value: !page.loading && page.agreementAccepted
                    when: thirdPartyGate.item !== null
                }
                Connections {
                    target: thirdPartyGate.item
                    ignoreUnknownSignals: true
                    function onGoogleClicked() { page.controller.loginWithGoogle() }
                }

                Column {
                    id: links
                    visible: !page.qrMode
                    width: parent.width
                    spacing: Theme.spacingSmall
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
                        // Both links are one line of the same style.
                        height: links.sideBySide ? resetLink.implicitHeight
                                                 : resetLink.implicitHeight * 2 + Theme.spacingSmall
                        FeatureGate {
                            id: registerGate
                            flag: "auth_register"
                            source: Qt.resolvedUrl("SignInLink.qml")
                        }
                        Binding {
                            target: registerGate.item
                            property: "objectName"
                            value: "registerLink"
                            when: registerGate.item !== null
                        }
                        Binding {
                            target: registerGate.item
                            property: "text"
                            value: I18n.t("login_to_register")
                            when: registerGate.item !== null
                        }
                        Binding {
                            target: registerGate.item
                            property: "enabled"
                            value: !page.loading
                            when: registerGate.item !== null
                        }
                        Connections {
                            target: registerGate.item
                            ignoreUnknownSignals: true
                            function onClicked() { Navigator.push("/register") }
                        }
                        SignInLink {
                            id: resetLink
                            objectName: "resetLink"
                            anchors.right: parent.right
                            y: links.sideBySide ? 0 : resetLink.implicitHeight + Theme.spacingSmall
                            enabled: !page.loading
                            text: I18n.t("login_to_reset")
                            onClicked: Navigator.push("/reset-password")
                        }
                    }
                }

                AppButton {
                    id: qrToggle
                    objectName: "qrToggle"
                    Accessible.name: text
                    visible: page.form ? page.form.wideWindow : false
                    anchors.horizontalCenter: parent.horizontalCenter
                    flat: true
                    topInset: 0
                    bottomInset: 0
                    implicitHeight: Theme.compactButtonHeight
                    enabled: page.agreementAccepted
                    // The body's weight, as the sign-in button's label: the style's
                    // medium would be a text style (a font face) of its own.
                    font.pixelSize: Theme.fontBodyLarge
                    font.weight: Font.Normal
                    font.capitalization: Font.MixedCase
                    text: I18n.t(page.form && page.form.qrPanelVisible ? "login_qr_toggle_hide" : "login_qr_toggle_show")
                    onClicked: if (page.form) page.form.toggleQrPanel()
                    // The icon is drawn from its SVG (painted only while shown: a
                    // narrow window never draws it), not read as an image: the
                    // first image read loads every image format's plugin.
                    contentItem: SvgIconLabel {
                        asset: "assets/icons/qr_code.svg"
                        iconSize: 18
                        spacing: qrToggle.spacing
                        text: qrToggle.text
                        font: qrToggle.font
                        color: qrToggle.enabled ? qrToggle.Material.foreground : qrToggle.Material.hintTextColor
                    }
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
                    textFormat: Text.PlainText
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: I18n.t("login_hint")
                    font.pixelSize: Theme.fontBodyMedium
                    color: Theme.textHint
                }
            }
        }
    }

    // Over the scrolled card, so the language stays reachable.
    Item {
        id: chipRow
        width: parent.width
        height: languageChip.implicitHeight + 2 * Theme.spacingLarge
        LanguageChip {
            id: languageChip
            objectName: "languageChip"
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: Theme.spacingLarge
        }
    }
}
