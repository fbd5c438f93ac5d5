import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu
import Nolu.Shell

// Shown while the bootstrap runs and after it failed; it follows the
// bootstrap's state (AppRoot). A plain screen: no translations exist yet, so
// its texts are fixed.
Page {
    id: screen
    objectName: "startupScreen"

    property bool isLoading: AppRoot.loading
    property string errorText: AppRoot.errorText
    property bool hasError: AppRoot.hasError
    property bool retryEnabled: AppRoot.canRetry
    signal retry()
    onRetry: AppRoot.runBootstrap()

    background: Rectangle { color: Theme.navigationBackground }

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(320, screen.width - 48)
        spacing: 16

        Label {
            textFormat: Text.PlainText
            Layout.alignment: Qt.AlignHCenter
            text: "Nolu"
            font.pixelSize: Theme.fontDisplay
            font.weight: Font.DemiBold
            color: Theme.textPrimary
        }

        Label {
            textFormat: Text.PlainText
            objectName: "startupFailureText"
            visible: screen.hasError
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: I18n.t("startup_failed")
            font.pixelSize: Theme.fontTitleMedium
            color: Theme.textPrimary
        }

        BusyIndicator {
            objectName: "startupSpinner"
            visible: screen.isLoading
            running: visible
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 32
            Layout.preferredHeight: 32
        }

        Rectangle {
            objectName: "startupErrorBox"
            visible: screen.hasError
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
                text: screen.errorText
                font.pixelSize: Theme.fontBodyMedium
                color: Theme.error
            }
        }

        Button {
            id: retryButton
            objectName: "startupRetryButton"
            Accessible.name: text
            visible: screen.hasError
            enabled: screen.retryEnabled
            Layout.fillWidth: true
            Layout.minimumHeight: 40
            text: I18n.t("common_retry")
            onClicked: screen.retry()
            // A plain filled button: it draws the same with every scene
            // graph back end, including the software one.
            background: Rectangle {
                implicitHeight: 40
                radius: Theme.radiusSmall
                color: !retryButton.enabled ? Theme.accentDisabled : retryButton.down ? Theme.accentPressed : Theme.accent
            }
            contentItem: Label {
                textFormat: Text.PlainText
                text: retryButton.text
                color: Theme.onAccent
                font.pixelSize: Theme.fontTitleMedium
                font.weight: Font.DemiBold
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
        }
    }
}
