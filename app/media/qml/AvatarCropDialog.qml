import QtQuick
import QtQuick.Controls
import Nolu
import Nolu.Media

// The avatar crop dialog: the picture in a 320 x 320 square that it always
// covers, dragged to frame it and zoomed with the slider, the buttons, the
// wheel or + and -; the arrow keys move it. Save (or Enter) closes with the
// square; cancel, Escape or a click beside the card closes without one.
FocusScope {
    id: root
    objectName: "avatar_crop_dialog"
    property int dialogId: -1
    property AvatarCropDialogState crop
    focus: true

    function cancel() {
        if (!root.crop || !root.crop.isSaving)
            CoreViews.dialogs.dismiss(root.dialogId);
    }
    // A click beside the card is a cancel.
    MouseArea {
        anchors.fill: parent
        onClicked: root.cancel()
    }
    Accessible.role: Accessible.Dialog
    Accessible.name: crop ? crop.title : ""

    Connections {
        target: root.crop
        function onSaved() {
            CoreViews.dialogs.close(root.dialogId, true);
        }
    }
    Keys.onPressed: event => {
        if (!root.crop || root.crop.isSaving)
            return;
        const step = 16;
        if (event.key === Qt.Key_Left) root.crop.panBy(step, 0);
        else if (event.key === Qt.Key_Right) root.crop.panBy(-step, 0);
        else if (event.key === Qt.Key_Up) root.crop.panBy(0, step);
        else if (event.key === Qt.Key_Down) root.crop.panBy(0, -step);
        else if (event.key === Qt.Key_Plus || event.key === Qt.Key_Equal) root.crop.zoomStep(1);
        else if (event.key === Qt.Key_Minus) root.crop.zoomStep(-1);
        else if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter) && root.crop.canSave) root.crop.save();
        else if (event.key === Qt.Key_Escape) root.cancel();
        else return;
        event.accepted = true;
    }

    Rectangle {
        id: card
        anchors.centerIn: parent
        width: Math.min(460, root.width - 24)
        height: column.implicitHeight + 16 + 14
        radius: 12
        color: Theme.surface
        // Clicks on the card stay on it.
        MouseArea { anchors.fill: parent }
        Column {
            id: column
            x: 20
            y: 16
            width: card.width - 40
            spacing: 12
            Text {
                width: parent.width
                text: root.crop ? root.crop.title : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.textPrimary
                font.pixelSize: Theme.fontTitleMedium
                font.weight: Font.DemiBold
            }
            Rectangle {
                id: viewport
                objectName: "avatar_crop_viewport"
                anchors.horizontalCenter: parent.horizontalCenter
                width: 320
                height: 320
                clip: true
                color: Qt.alpha(Theme.mediaBackground, 0.85)
                activeFocusOnTab: true
                Accessible.role: Accessible.Graphic
                Accessible.name: root.crop ? root.crop.hint : ""
                BusyIndicatorRing {
                    anchors.centerIn: parent
                    visible: !!root.crop && root.crop.isLoading
                    color: Theme.accent
                }
                Text {
                    anchors.centerIn: parent
                    visible: !!root.crop && root.crop.errorText !== ""
                    text: root.crop ? root.crop.errorText : ""
                    textFormat: Text.PlainText
                    color: Theme.onMedia
                }
                AvatarCropView {
                    anchors.fill: parent
                    crop: root.crop
                }
                Rectangle {
                    anchors.fill: parent
                    color: Theme.transparent
                    border.width: 2
                    border.color: Theme.onMedia
                }
                DragHandler {
                    target: null
                    property point last
                    enabled: !!root.crop && !root.crop.isSaving
                    onActiveChanged: if (active) last = Qt.point(0, 0)
                    onTranslationChanged: {
                        root.crop.panBy(translation.x - last.x, translation.y - last.y);
                        last = Qt.point(translation.x, translation.y);
                    }
                }
                WheelHandler {
                    onWheel: event => root.crop.zoomStep(event.angleDelta.y > 0 ? 1 : -1)
                }
                FocusRing {}
            }
            Text {
                width: parent.width
                text: root.crop ? root.crop.hint : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.textSecondary
                font.pixelSize: Theme.fontBodySmall
            }
            Item {
                width: parent.width
                height: 68
                Column {
                    anchors.fill: parent
                    spacing: 4
                    visible: !!root.crop && !root.crop.isLoading && root.crop.errorText === ""
                    Item {
                        width: parent.width
                        height: 18
                        Text {
                            text: root.crop ? root.crop.zoomLabel : ""
                            textFormat: Text.PlainText
                            color: Theme.textBody
                            font.pixelSize: Theme.fontBodySmall
                        }
                        Text {
                            objectName: "avatar_crop_percent"
                            anchors.right: parent.right
                            text: root.crop ? root.crop.percentText : ""
                            textFormat: Text.PlainText
                            color: Theme.textBody
                            font.pixelSize: Theme.fontBodySmall
                            font.weight: Font.DemiBold
                        }
                    }
                    Rectangle {
                        width: parent.width
                        height: 30
                        radius: 15
                        color: Theme.surfaceMuted
                        Row {
                            anchors.fill: parent
                            anchors.leftMargin: 6
                            anchors.rightMargin: 6
                            TintedSvgIcon { anchors.verticalCenter: parent.verticalCenter; width: 18; height: 18; asset: "assets/icons/zoom_out.svg"; color: Theme.textSecondary }
                            // While the picture is saved the slider waits: faded,
                            // it takes no drag and no key but keeps the keyboard
                            // (a disabled one gave it up).
                            AppSlider {
                                id: zoomSlider
                                objectName: "avatar_crop_zoom"
                                readonly property bool waiting: !!root.crop && root.crop.isSaving
                                anchors.verticalCenter: parent.verticalCenter
                                width: parent.width - 36
                                from: root.crop ? root.crop.minScale : 1
                                to: root.crop ? root.crop.maxScale : 4
                                value: root.crop ? root.crop.scale : 1
                                enabled: !!root.crop
                                opacity: waiting ? 0.38 : 1
                                Accessible.name: root.crop ? root.crop.zoomLabel + " " + root.crop.percentText : ""
                                Accessible.description: waiting ? I18n.t("common_please_wait") : ""
                                Keys.onPressed: event => {
                                    if (waiting && [Qt.Key_Left, Qt.Key_Right, Qt.Key_Up, Qt.Key_Down, Qt.Key_Home,
                                                    Qt.Key_End, Qt.Key_PageUp, Qt.Key_PageDown].includes(event.key))
                                        event.accepted = true;
                                }
                                onMoved: root.crop.scale = value
                                BusyPressGuard {
                                    busy: zoomSlider.waiting
                                }
                            }
                            TintedSvgIcon { anchors.verticalCenter: parent.verticalCenter; width: 18; height: 18; asset: "assets/icons/zoom_in.svg"; color: Theme.textSecondary }
                        }
                    }
                    Item {
                        width: parent.width
                        height: 14
                        Text { text: root.crop ? root.crop.zoomOutLabel : ""; textFormat: Text.PlainText; color: Theme.textSecondary; font.pixelSize: Theme.fontCaption }
                        Text { anchors.right: parent.right; text: root.crop ? root.crop.zoomInLabel : ""; textFormat: Text.PlainText; color: Theme.textSecondary; font.pixelSize: Theme.fontCaption }
                    }
                }
            }
            Row {
                anchors.right: parent.right
                spacing: 8
                BusyIndicatorRing {
                    width: 36
                    height: 36
                    scale: 20 / 36
                    visible: !!root.crop && root.crop.isSaving
                    color: Theme.accent
                }
                // Both stay while the picture is saved: a hidden or disabled
                // button gives up the keyboard.
                DialogButton {
                    objectName: "avatar_crop_cancel"
                    waiting: !!root.crop && root.crop.isSaving
                    neutral: true
                    text: root.crop ? root.crop.cancelLabel : ""
                    onClicked: root.cancel()
                }
                DialogButton {
                    objectName: "avatar_crop_save"
                    enabled: !!root.crop && root.crop.canSave
                    busy: !!root.crop && root.crop.isSaving
                    text: root.crop ? root.crop.saveLabel : ""
                    onClicked: root.crop.save()
                }
            }
        }
    }
}
