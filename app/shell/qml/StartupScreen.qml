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
    // A page is read out by its title (it shows its own heading).
    Accessible.name: "Nolu"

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

        BusyIndicator {
            objectName: "startupSpinner"
            visible: screen.isLoading
            running: visible
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 32
            Layout.preferredHeight: 32
        }

        // Hidden while the bootstrap runs, so made with the first failure
        // (in the same event that shows it) and kept for the retries.
        LatchedLoader {
            id: failurePart
            Layout.fillWidth: true
            visible: screen.hasError
            when: screen.hasError
            source: "StartupFailurePart.qml"
        }
        Binding {
            target: failurePart.item
            property: "errorText"
            value: screen.errorText
            when: failurePart.item !== null
        }
        Binding {
            target: failurePart.item
            property: "retryEnabled"
            value: screen.retryEnabled
            when: failurePart.item !== null
        }
        Connections {
            target: failurePart.item
            ignoreUnknownSignals: true
            function onRetry() { screen.retry() }
        }
    }
}
