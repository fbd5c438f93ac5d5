import QtQuick
import QtQuick.Controls
import Nolu
import Nolu.Chat

// A staged picture over the whole window on black: fitted, zoomable from
// 0.5x to 4x with the wheel or a pinch, and draggable. Escape or the close
// button ends it. A sent picture (given its web address) can be saved with
// the save button or Ctrl+S.
Popup {
    id: preview
    objectName: "chat_staged_image_preview"
    property url source
    property string name
    // The picture's web address; empty for a staged picture, which has nothing to save.
    property string mediaUrl: ""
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

    function openWith(source, name, mediaUrl) {
        preview.source = source;
        preview.name = name;
        preview.mediaUrl = mediaUrl || "";
        picture.scale = 1;
        picture.x = 0;
        picture.y = 0;
        open();
    }

    onOpened: stage.forceActiveFocus()

    // Ctrl+S saves a sent picture; the keys reach the stage, which holds the
    // focus unless Tab moved it to a button.
    function handleKey(event) {
        if (event.key === Qt.Key_S && (event.modifiers & Qt.ControlModifier) && preview.mediaUrl !== "" && !saver.busy) {
            saver.saveImage(preview.mediaUrl, preview.name);
            event.accepted = true;
        }
    }

    Item {
        id: stage
        focus: true
        Keys.onPressed: event => preview.handleKey(event)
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
            // A picture smaller than the stage keeps its own size (blown up it
            // would blur); the wheel and a pinch still zoom it.
            readonly property size natural: ChatAttachmentGridRules.localImageSize(preview.source)
            readonly property bool fitsAsIs: natural.width > 0 && natural.width <= stage.width
                                             && natural.height <= stage.height
            fillMode: fitsAsIs ? Image.Pad : Image.PreserveAspectFit
            asynchronous: true
            sourceSize.width: fitsAsIs ? natural.width : Math.min(4096, stage.width * 2)
            sourceSize.height: fitsAsIs ? natural.height : Math.min(4096, stage.height * 2)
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

    MediaSaver { id: saver }
    RoundButton {
        objectName: "chat_image_viewer_save"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.topMargin: 12
        anchors.rightMargin: 12 + 40 + 12
        width: 40
        height: 40
        visible: preview.mediaUrl !== ""
        enabled: !saver.busy
        // A click leaves the focus (and Ctrl+S) with the picture.
        focusPolicy: Qt.TabFocus
        Keys.onPressed: event => preview.handleKey(event)
        Accessible.name: I18n.t("media_image_save")
        ToolTip.visible: hovered || visualFocus
        ToolTip.text: I18n.t("media_image_save") + " (Ctrl+S)"
        background: Rectangle { radius: 20; color: Theme.mediaButton }
        contentItem: Item {
            TintedSvgIcon { anchors.centerIn: parent; asset: "assets/icons/download.svg"; color: Theme.onMedia; width: 20; height: 20; visible: !saver.busy }
            BusyIndicatorRing { anchors.centerIn: parent; width: 20; height: 20; visible: saver.busy }
        }
        onClicked: saver.saveImage(preview.mediaUrl, preview.name)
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
