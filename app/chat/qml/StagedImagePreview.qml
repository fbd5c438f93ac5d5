import QtQuick
import QtQuick.Controls
import Nolu

// A staged picture over the whole window on black: fitted, zoomable from
// 0.5x to 4x with the wheel or a pinch, and draggable. Escape or the close
// button ends it.
Popup {
    id: preview
    objectName: "chat_staged_image_preview"
    property url source
    property string name
    parent: Overlay.overlay
    x: 0
    y: 0
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    modal: true
    focus: true
    padding: 0
    closePolicy: Popup.CloseOnEscape
    Overlay.modal: Rectangle { color: Theme.mediaBarrier }
    background: Rectangle { color: Theme.mediaBackground }

    function openWith(source, name) {
        preview.source = source;
        preview.name = name;
        picture.scale = 1;
        picture.x = 0;
        picture.y = 0;
        open();
    }

    Item {
        id: stage
        Accessible.role: Accessible.Dialog
        Accessible.name: preview.name
        anchors.fill: parent
        anchors.topMargin: 64
        anchors.margins: 16
        clip: true

        Image {
            id: picture
            objectName: "chat_staged_image_preview_picture"
            width: stage.width
            height: stage.height
            source: preview.source
            fillMode: Image.PreserveAspectFit
            asynchronous: true
            sourceSize.width: Math.min(4096, stage.width * 2)
            sourceSize.height: Math.min(4096, stage.height * 2)
            visible: status !== Image.Error
            DragHandler { target: picture }
            PinchHandler {
                target: picture
                minimumScale: 0.5
                maximumScale: 4
            }
        }
        WheelHandler {
            target: picture
            property: "scale"
            orientation: Qt.Vertical
            rotationScale: 1 / 600
        }
        Binding { target: picture; property: "scale"; value: Math.max(0.5, Math.min(4, picture.scale)); when: picture.scale < 0.5 || picture.scale > 4 }
        TintedSvgIcon {
            anchors.centerIn: parent
            visible: picture.status === Image.Error
            width: 96
            height: 96
            asset: "assets/icons/image_error.svg"
            color: Theme.onMedia
        }
    }

    RoundButton {
        objectName: "chat_staged_image_preview_close"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 12
        width: 40
        height: 40
        Accessible.name: I18n.t("chat_staged_preview_close")
        ToolTip.visible: hovered || visualFocus
        ToolTip.text: I18n.t("chat_staged_preview_close")
        background: Rectangle { radius: 20; color: Theme.mediaButton }
        contentItem: TintedSvgIcon { asset: "assets/icons/close.svg"; color: Theme.onMedia; anchors.centerIn: parent; width: 20; height: 20 }
        onClicked: preview.close()
    }
}
