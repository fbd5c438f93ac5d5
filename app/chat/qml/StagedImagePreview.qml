import QtQuick
import QtQuick.Controls
import Nolu
import Nolu.Chat

// A staged picture over the whole window on black: fitted, zoomable from
// 0.5x to 4x with the wheel, a pinch or + and -, and draggable. The button at
// the top left (or Ctrl+E) closes the preview and opens the picture in the
// image editor; Escape or the button at the top right closes it.
Popup {
    id: preview
    objectName: "chat_staged_image_preview"
    property url source
    property string name
    property int index: -1
    // After the preview closed: edit the staged picture at `index`.
    signal editRequested(int index)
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

    function openWith(source, name, index) {
        preview.source = source;
        preview.name = name;
        preview.index = index === undefined ? -1 : index;
        picture.scale = 1;
        picture.x = 0;
        picture.y = 0;
        open();
    }
    function edit() {
        const index = preview.index;
        close();
        if (index >= 0)
            preview.editRequested(index);
    }

    onOpened: stage.forceActiveFocus()
    // The popup's own item is what a screen reader meets first: it takes
    // the picture's name, as the stage inside it does.
    Component.onCompleted: contentItem.parent.Accessible.name = Qt.binding(() => preview.name)

    function handleKey(event) {
        if (event.key === Qt.Key_E && (event.modifiers & Qt.ControlModifier)) {
            preview.edit();
        } else if (event.key === Qt.Key_Plus || event.key === Qt.Key_Equal) {
            picture.scale = Math.min(4, picture.scale * 1.25);
        } else if (event.key === Qt.Key_Minus) {
            picture.scale = Math.max(0.5, picture.scale / 1.25);
        } else if (event.key === Qt.Key_0) {
            picture.scale = 1;
            picture.x = 0;
            picture.y = 0;
        } else {
            return;
        }
        event.accepted = true;
    }

    Item {
        id: stage
        focus: true
        Keys.onPressed: event => preview.handleKey(event)
        Accessible.role: Accessible.Graphic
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

    RoundButton {
        id: editButton
        objectName: "chat_staged_image_preview_edit"
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.margins: 12
        width: 40
        height: 40
        visible: preview.index >= 0 && picture.status !== Image.Error
        Keys.onPressed: event => preview.handleKey(event)
        // Return and Enter press it as Space does.
        Keys.onReturnPressed: event => { if (!event.isAutoRepeat) clicked() }
        Keys.onEnterPressed: event => { if (!event.isAutoRepeat) clicked() }
        Accessible.name: I18n.t("chat_staged_preview_edit")
        ToolTip.visible: hovered || visualFocus
        ToolTip.text: I18n.t("chat_staged_preview_edit") + " (Ctrl+E)"
        background: Rectangle { radius: 20; color: Theme.mediaButton; border.width: editButton.visualFocus ? 2 : 0; border.color: Theme.onMedia }
        contentItem: TintedSvgIcon { asset: "assets/icons/edit.svg"; color: Theme.onMedia; anchors.centerIn: parent; width: 20; height: 20 }
        onClicked: preview.edit()
    }

    RoundButton {
        id: closeButton
        objectName: "chat_staged_image_preview_close"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 12
        width: 40
        height: 40
        Keys.onPressed: event => preview.handleKey(event)
        // Return and Enter press it as Space does.
        Keys.onReturnPressed: event => { if (!event.isAutoRepeat) clicked() }
        Keys.onEnterPressed: event => { if (!event.isAutoRepeat) clicked() }
        Accessible.name: I18n.t("chat_staged_preview_close")
        ToolTip.visible: hovered || visualFocus
        ToolTip.text: I18n.t("chat_staged_preview_close")
        background: Rectangle { radius: 20; color: Theme.mediaButton; border.width: closeButton.visualFocus ? 2 : 0; border.color: Theme.onMedia }
        contentItem: TintedSvgIcon { asset: "assets/icons/close.svg"; color: Theme.onMedia; anchors.centerIn: parent; width: 20; height: 20 }
        onClicked: preview.close()
    }
}
