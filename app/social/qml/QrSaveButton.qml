import QtQuick
import QtQuick.Window
import QtQuick.Controls
import QtQuick.Controls.Material
import Nolu

// Saves the shown code as a picture: disabled, with progress in place of
// its icon, while a save runs.
Button {
    id: button
    property var controller: null
    objectName: "qrDownload"
    highlighted: true
    enabled: controller !== null && !controller.downloading
    font.capitalization: Font.MixedCase
    Accessible.name: text
    focusPolicy: Qt.StrongFocus
    contentItem: Row {
        spacing: Theme.spacingXSmall
        Item {
            width: 16
            height: 16
            anchors.verticalCenter: parent.verticalCenter
            TintedSvgIcon {
                anchors.fill: parent
                visible: !(button.controller && button.controller.downloading)
                asset: "assets/icons/download.svg"
                color: Theme.onAccent
            }
            BusyIndicator {
                anchors.fill: parent
                visible: button.controller !== null && button.controller.downloading
                running: visible
                Material.accent: Theme.onAccent
                Accessible.name: I18n.t("common_loading")
            }
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: button.text
            textFormat: Text.PlainText
            color: Theme.onAccent
            font: button.font
        }
    }
    onClicked: controller.download(Screen.devicePixelRatio)
}
