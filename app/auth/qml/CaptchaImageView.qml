import QtQuick
import QtQuick.Controls.Material
import Nolu
import Nolu.Auth

// A captcha picture from base64 text (bare or as a data URL); a muted box
// with "captcha_unavailable" when the text does not decode.
Rectangle {
    id: view
    property string image: ""
    property bool loading: false
    readonly property string source: SignInViews.captchaImageUrl(image)
    signal tapped()

    implicitWidth: 120
    implicitHeight: 44
    radius: Theme.radiusSmall
    clip: true
    color: Theme.surfaceSunken

    // A tap loads a new picture: a button to keyboards and screen readers.
    activeFocusOnTab: !view.loading
    Accessible.role: Accessible.Button
    Accessible.name: I18n.t("auth_captcha")
    Accessible.description: I18n.t("auth_refresh_captcha")
    Accessible.focusable: true
    Accessible.onPressAction: if (!view.loading) view.tapped()
    Keys.onSpacePressed: if (!view.loading) view.tapped()
    Keys.onReturnPressed: if (!view.loading) view.tapped()
    Keys.onEnterPressed: if (!view.loading) view.tapped()
    FocusRing { anchors.margins: 0; radius: view.radius }

    MediaImageView {
        objectName: "captchaPicture"
        anchors.fill: parent
        source: view.source
        visible: view.source !== ""
    }
    Label {
        textFormat: Text.PlainText
        anchors.centerIn: parent
        visible: view.source === "" && !view.loading
        text: I18n.t("captcha_unavailable")
        font.pixelSize: Theme.fontLabelSmall
        color: Theme.textMuted
    }
    BusyIndicator {
        anchors.centerIn: parent
        width: 28
        height: 28
        running: view.loading
        visible: view.loading
    }
    MouseArea {
        anchors.fill: parent
        enabled: !view.loading
        onClicked: view.tapped()
    }
}
