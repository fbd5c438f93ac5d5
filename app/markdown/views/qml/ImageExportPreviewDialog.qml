pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Nolu
import Nolu.Markdown

// The preview of an exported block over the whole window: the image fitted
// inside on the block's background, zoomable (buttons, Ctrl+wheel, + and -,
// 0 resets) and pannable once zoomed; a spinner until the bytes arrive or the
// failure title when they never do; the save button only once they are
// there. Escape or the close button closes it; saving leaves it open.
FocusScope {
    id: root
    objectName: "imageExportPreviewDialog"
    property int dialogId: -1
    property ImageExportPreviewState preview
    property color backgroundColor: Theme.mediaBackground
    property string failureTitle

    readonly property real minZoom: 1
    readonly property real maxZoom: 6
    property real zoom: 1
    readonly property bool canZoomIn: loaded && zoom < maxZoom - 0.001
    readonly property bool canZoomOut: loaded && zoom > minZoom + 0.001
    readonly property bool canReset: loaded && Math.abs(zoom - 1) > 0.001
    readonly property bool loaded: !!preview && preview.loaded
    readonly property bool failed: !!preview && preview.failed
    // Title and spinner: white at 70 % on a dark background, black at 54 % on a light one.
    readonly property bool lightBackground: 0.299 * backgroundColor.r + 0.587 * backgroundColor.g
                                            + 0.114 * backgroundColor.b > 0.5
    readonly property color statusColor: lightBackground ? Qt.alpha(Theme.mediaBackground, 0.54) : Qt.alpha(Theme.onMedia, 0.7)

    focus: true
    Accessible.role: Accessible.Dialog
    Accessible.name: I18n.t("a11y_image_preview")

    function close() {
        CoreViews.dialogs.dismiss(root.dialogId)
    }
    // Zooms around the middle of what is shown.
    function setZoom(value) {
        const next = Math.max(minZoom, Math.min(maxZoom, value))
        if (!loaded || next === zoom)
            return
        const cx = (viewer.contentX + viewer.width / 2) / Math.max(1, viewer.contentWidth)
        const cy = (viewer.contentY + viewer.height / 2) / Math.max(1, viewer.contentHeight)
        zoom = next
        viewer.contentX = Math.max(0, Math.min(viewer.contentWidth - viewer.width, cx * viewer.contentWidth - viewer.width / 2))
        viewer.contentY = Math.max(0, Math.min(viewer.contentHeight - viewer.height, cy * viewer.contentHeight - viewer.height / 2))
    }
    function zoomIn() { setZoom(zoom * 1.6) }
    function zoomOut() { setZoom(zoom * 0.625) }
    function resetZoom() { setZoom(1) }

    Keys.onPressed: event => {
        if (event.modifiers & (Qt.AltModifier | Qt.MetaModifier))
            return
        // The host leaves Escape to dialogs that a tap outside cannot close.
        if (event.key === Qt.Key_Escape) {
            root.close()
            event.accepted = true
        } else if (event.key === Qt.Key_Plus || event.key === Qt.Key_Equal) {
            root.zoomIn()
            event.accepted = true
        } else if (event.key === Qt.Key_Minus) {
            root.zoomOut()
            event.accepted = true
        } else if (event.key === Qt.Key_0) {
            root.resetZoom()
            event.accepted = true
        }
    }

    Rectangle {
        anchors.fill: parent
        color: root.backgroundColor
        // Taps on the preview never reach the barrier.
        MouseArea { anchors.fill: parent }
    }

    Flickable {
        id: viewer
        objectName: "imageExportPreviewViewer"
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.topMargin: 60
        anchors.rightMargin: 12
        anchors.bottomMargin: 16
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        interactive: root.zoom > 1.001
        // Fitted inside, never enlarged past the image's own pixels.
        readonly property real fit: root.loaded
                                    ? Math.min(1, width / Math.max(1, root.preview.imageSize.width),
                                               height / Math.max(1, root.preview.imageSize.height))
                                    : 1
        readonly property real shownWidth: root.loaded ? root.preview.imageSize.width * fit * root.zoom : 0
        readonly property real shownHeight: root.loaded ? root.preview.imageSize.height * fit * root.zoom : 0
        contentWidth: Math.max(width, shownWidth)
        contentHeight: Math.max(height, shownHeight)

        ImageExportPreviewImage {
            objectName: "imageExportPreviewImage"
            visible: root.loaded
            preview: root.preview
            x: (viewer.contentWidth - width) / 2
            y: (viewer.contentHeight - height) / 2
            width: viewer.shownWidth
            height: viewer.shownHeight
        }

        WheelHandler {
            acceptedModifiers: Qt.ControlModifier
            onWheel: event => {
                if (event.angleDelta.y > 0)
                    root.zoomIn()
                else if (event.angleDelta.y < 0)
                    root.zoomOut()
            }
        }
    }

    BusyIndicatorRing {
        objectName: "imageExportPreviewSpinner"
        anchors.centerIn: viewer
        visible: !root.loaded && !root.failed
        color: root.statusColor
    }

    Text {
        objectName: "imageExportPreviewFailure"
        anchors.centerIn: viewer
        width: Math.min(implicitWidth, viewer.width)
        visible: root.failed
        text: root.failureTitle
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        color: root.statusColor
        font.pixelSize: Theme.fontBodyLarge
    }

    component PreviewButton: RoundButton {
        id: button
        property string asset
        property string tip
        width: 44
        height: 44
        padding: 0
        focusPolicy: Qt.StrongFocus
        Accessible.role: Accessible.Button
        ToolTip.visible: hovered || visualFocus
        ToolTip.text: tip
        ToolTip.delay: 500
        background: Rectangle {
            radius: width / 2
            color: Theme.mediaButton
            border.width: button.visualFocus ? 2 : 0
            border.color: Theme.onMedia
        }
        contentItem: Item {
            TintedSvgIcon {
                anchors.centerIn: parent
                asset: button.asset
                color: Theme.onMedia
                opacity: button.enabled ? 1 : 0.38
            }
        }
    }

    PreviewButton {
        objectName: "imageExportPreviewSave"
        x: 12
        y: 8
        visible: root.loaded
        enabled: root.loaded && !root.preview.saving
        asset: "assets/icons/download.svg"
        tip: I18n.t("image_preview_tip_save")
        Accessible.name: I18n.t("a11y_image_preview_save")
        onClicked: root.preview.save()
    }

    PreviewButton {
        objectName: "imageExportPreviewClose"
        anchors.right: parent.right
        anchors.rightMargin: 12
        y: 8
        asset: "assets/icons/close.svg"
        tip: I18n.t("image_preview_tip_close")
        Accessible.name: I18n.t("a11y_image_preview_close")
        onClicked: root.close()
    }

    Row {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16
        spacing: 8
        visible: root.loaded

        PreviewButton {
            objectName: "imageExportPreviewZoomOut"
            enabled: root.canZoomOut
            asset: "assets/icons/remove.svg"
            tip: I18n.t("image_preview_tip_zoom_out")
            Accessible.name: I18n.t("a11y_image_preview_zoom_out")
            onClicked: root.zoomOut()
        }
        PreviewButton {
            objectName: "imageExportPreviewZoomReset"
            enabled: root.canReset
            asset: "assets/icons/zoom_reset.svg"
            tip: I18n.t("image_preview_tip_zoom_reset")
            Accessible.name: I18n.t("a11y_image_preview_zoom_reset")
            onClicked: root.resetZoom()
        }
        PreviewButton {
            objectName: "imageExportPreviewZoomIn"
            enabled: root.canZoomIn
            asset: "assets/icons/add.svg"
            tip: I18n.t("image_preview_tip_zoom_in")
            Accessible.name: I18n.t("a11y_image_preview_zoom_in")
            onClicked: root.zoomIn()
        }
    }
}
