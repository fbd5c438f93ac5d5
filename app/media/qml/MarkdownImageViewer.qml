import QtQuick
import Nolu
import Nolu.Media

// A message's picture over the whole window (also a page of the swipe
// viewer): fitted inside at its own scale at most, zoomable, with a spinner
// while it loads and the broken-image mark with the alt text (or why it
// failed) when it cannot be shown. The save button writes its file into
// Downloads under a name not taken yet.
ImagePreviewDialog {
    id: viewer
    objectName: "markdown_image_viewer"
    property int dialogId: -1
    property string url
    property string alt
    // The attachment's declared file name, for the saved file.
    property string name
    readonly property alias picture: picture

    saveEnabled: MediaViews.isWebUrl(url)
    saving: saver.busy
    Accessible.name: viewer.alt !== "" ? viewer.alt : I18n.t("a11y_image_preview")
    onSaveRequested: saver.saveImage(viewer.url, viewer.name)
    onCloseRequested: if (viewer.dialogId >= 0) CoreViews.dialogs.dismiss(viewer.dialogId)

    MediaSaver { id: saver }

    Item {
        anchors.fill: parent
        MediaImageView {
            id: picture
            objectName: "markdown_image_viewer_picture"
            // At most the picture's own size: a small one is not blown up.
            readonly property real fit: sourceSize.width > 0
                                        ? Math.min(1, parent.width / sourceSize.width, parent.height / sourceSize.height)
                                        : 1
            width: sourceSize.width > 0 ? sourceSize.width * fit : parent.width
            height: sourceSize.height > 0 ? sourceSize.height * fit : parent.height
            anchors.centerIn: parent
            source: viewer.url
            detail: viewer.zoomState.scale
            Accessible.role: Accessible.Graphic
            Accessible.name: viewer.alt
        }
        BusyIndicatorRing {
            objectName: "markdown_image_viewer_spinner"
            anchors.centerIn: parent
            visible: picture.status === MediaImageView.Loading
        }
        Column {
            anchors.centerIn: parent
            width: parent.width - 32
            spacing: 10
            visible: picture.status === MediaImageView.Error
            TintedSvgIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 38
                height: 38
                asset: "assets/icons/image_error.svg"
                color: Qt.alpha(Theme.onMedia, 0.7)
            }
            Text {
                objectName: "markdown_image_viewer_failure"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: viewer.alt !== "" ? viewer.alt : picture.errorText
                textFormat: Text.PlainText
                color: Qt.alpha(Theme.onMedia, 0.7)
                font.pixelSize: Theme.fontBodyMedium
            }
        }
    }
}
