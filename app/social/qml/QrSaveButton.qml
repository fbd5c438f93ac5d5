import QtQuick
import QtQuick.Window
import Nolu

// Saves the shown code as a picture: disabled, with progress in place of
// its icon, while a save runs.
FilledButton {
    id: button
    property var controller: null
    objectName: "qrDownload"
    iconAsset: "assets/icons/download.svg"
    busy: controller !== null && controller.downloading
    enabled: controller !== null
    onClicked: controller.download(Screen.devicePixelRatio)
}
