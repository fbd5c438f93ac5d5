import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu

// The start-up screen's failure: what went wrong and the retry button. Made
// with the first failure, then kept.
ColumnLayout {
    id: part
    property string errorText: ""
    property bool retryEnabled: false
    signal retry()

    spacing: 16

    Label {
        textFormat: Text.PlainText
        objectName: "startupFailureText"
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: I18n.t("startup_failed")
        font.pixelSize: Theme.fontTitleMedium
        color: Theme.textPrimary
    }

    Rectangle {
        objectName: "startupErrorBox"
        Layout.fillWidth: true
        implicitHeight: errorLabel.implicitHeight + 24
        radius: Theme.radiusSmall
        color: Theme.errorSurface
        border.color: Theme.errorBorder

        Label {
            id: errorLabel
            textFormat: Text.PlainText
            anchors.fill: parent
            anchors.margins: 12
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            wrapMode: Text.Wrap
            text: part.errorText
            font.pixelSize: Theme.fontBodyMedium
            color: Theme.error
        }
    }

    AppButton {
        id: retryButton
        objectName: "startupRetryButton"
        Accessible.name: text
        enabled: part.retryEnabled
        Layout.fillWidth: true
        Layout.minimumHeight: 40
        text: I18n.t("common_retry")
        onClicked: part.retry()
        // A plain filled button: it draws the same with every scene
        // graph back end, including the software one.
        background: Rectangle {
            implicitHeight: 40
            radius: Theme.radiusSmall
            color: !retryButton.enabled ? Theme.accentDisabled : retryButton.down ? Theme.accentPressed : Theme.accentFill
        }
        contentItem: Label {
            textFormat: Text.PlainText
            text: retryButton.text
            color: Theme.onAccentFill
            font.pixelSize: Theme.fontTitleMedium
            font.weight: Font.DemiBold
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
    }
}
