import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Nolu
import Nolu.Conversations

// The QR scanner: reads one QR code and closes with its text. The camera's
// frames come from the desktop layer's scanner; without a camera the page
// reads a picture the user picks.
Rectangle {
    id: page
    objectName: "qrScannerPage"
    property int dialogId: -1
    readonly property string dialogTitle: I18n.t("conversations_scan_user_qr")
    property var controller: null
    color: Theme.mediaBackground

    // Closes after the signal's handler: closing destroys this page.
    Timer {
        id: closer
        property string text: ""
        interval: 0
        onTriggered: CoreViews.dialogs.close(page.dialogId, text)
    }
    Connections {
        target: page.controller
        function onAcceptedText(text) {
            closer.text = text
            closer.start()
        }
    }

    SocialPageBar {
        id: topBar
        width: parent.width
        dialogId: page.dialogId
        title: I18n.t("conversations_scan_user_qr")
        z: 2
        Item {
            width: 40
            height: 40
            TitleBarButton {
                objectName: "qrScanGallery"
                anchors.fill: parent
                visible: !(page.controller && page.controller.busy)
                enabled: page.controller !== null && !page.controller.handled
                iconAsset: "assets/icons/image.svg"
                label: I18n.t("profile_avatar_pick_gallery")
                onActivated: page.controller.pickFromGallery()
            }
            BusyIndicator {
                anchors.centerIn: parent
                width: 18
                height: 18
                visible: page.controller !== null && page.controller.busy
                running: visible
                Accessible.name: I18n.t("common_loading")
            }
        }
    }

    // The camera's live picture and its frames (loaded apart: without the
    // camera modules the page still reads pictures).
    Loader {
        id: cameraLoader
        objectName: "qrScanCamera"
        anchors.fill: parent
        active: page.controller !== null
        source: "qrc:/Nolu/qml/QrCameraView.qml"
    }
    Binding {
        target: cameraLoader.item
        property: "scanning"
        value: page.controller !== null && !page.controller.busy && !page.controller.handled
        when: cameraLoader.item !== null
    }
    property bool cameraShown: false
    Connections {
        target: cameraLoader.item
        ignoreUnknownSignals: true
        function onFrame(image) { if (page.controller) page.controller.acceptFrame(image) }
        function onReadyChanged(ready) { page.cameraShown = ready }
    }

    // Without a camera, what to do instead.
    Column {
        anchors.centerIn: parent
        anchors.verticalCenterOffset: topBar.height / 2
        visible: page.controller !== null && !page.cameraShown
        spacing: Theme.spacingLarge
        width: Math.min(page.width - 2 * Theme.pagePadding, 380)
        TintedSvgIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 64
            height: 64
            asset: "assets/icons/qr_code.svg"
            color: Theme.onMedia
            opacity: 0.7
        }
        Text {
            objectName: "qrScanNoCamera"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: I18n.t("conversations_scan_no_camera")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.onMedia
            font.pixelSize: Theme.fontBodyLarge
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        FilledButton {
            id: pick
            objectName: "qrScanPickPicture"
            anchors.horizontalCenter: parent.horizontalCenter
            iconAsset: "assets/icons/image.svg"
            text: I18n.t("profile_avatar_pick_gallery")
            busy: page.controller !== null && page.controller.busy
            enabled: page.controller !== null && !page.controller.handled
            Component.onCompleted: forceActiveFocus()
            onClicked: page.controller.pickFromGallery()
        }
    }

    Rectangle {
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 28
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(hint.implicitWidth + 32, page.width - 32)
        height: hint.implicitHeight + 16
        radius: height / 2
        color: Qt.alpha(Theme.mediaBackground, 0.56)
        Text {
            id: hint
            anchors.centerIn: parent
            width: parent.width - 32
            horizontalAlignment: Text.AlignHCenter
            text: I18n.t("conversations_scan_user_qr_hint")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.onMedia
            font.pixelSize: Theme.fontBodyMedium
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
}
