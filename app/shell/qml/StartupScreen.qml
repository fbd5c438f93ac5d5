import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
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

    background: Rectangle { color: "#FAFAFB" }

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(320, screen.width - 48)
        spacing: 16

        Label {
            Layout.alignment: Qt.AlignHCenter
            text: "Nolu"
            font.pixelSize: 40
            font.weight: Font.DemiBold
            color: "#1F2329"
        }

        Label {
            objectName: "startupFailureText"
            visible: screen.hasError
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: "启动失败，请重试"
            font.pixelSize: 15
            color: "#1F2329"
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
            radius: 8
            color: "#FDECEC"
            border.color: "#F5C2C2"

            Label {
                id: errorLabel
                anchors.fill: parent
                anchors.margins: 12
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                wrapMode: Text.Wrap
                text: screen.errorText
                font.pixelSize: 13
                color: "#D64949"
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
            text: "重试"
            onClicked: screen.retry()
            // A plain filled button: it draws the same with every scene
            // graph back end, including the software one.
            background: Rectangle {
                implicitHeight: 40
                radius: 8
                color: !retryButton.enabled ? "#F2B8BD" : retryButton.down ? "#C92F3B" : "#E63946"
            }
            contentItem: Label {
                text: retryButton.text
                color: "white"
                font.pixelSize: 15
                font.weight: Font.DemiBold
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
        }
    }
}
