import QtQuick
import QtQuick.Controls
import Nolu
import Nolu.Media

// The full-window zoomable picture with its buttons: save (when given) at
// the top left, close at the top right, zoom out, reset and zoom in at the
// bottom. Keys: Escape closes, + and - zoom, 0 resets, the arrows pan a
// zoomed picture, Ctrl+S saves. The zoom buttons follow the registry.
FocusScope {
    id: root
    objectName: "markdown_image_preview_dialog"
    property color backgroundColor: Theme.mediaBackground
    property bool saveEnabled: false
    property bool saving: false
    property string saveLabel: I18n.t("media_image_save")
    // The picture, filling the zoom viewer's surface.
    default property alias image: zoomViewer.content
    readonly property alias zoomState: zoomViewer.zoom
    readonly property alias registry: registry
    signal saveRequested
    signal closeRequested
    // Whether the picture is at rest (false while zoomed); for the swipe viewer.
    signal zoomChanged(bool notZoomed)

    focus: true
    Accessible.role: Accessible.Dialog
    Accessible.name: I18n.t("a11y_image_preview")

    MediaZoomRegistry {
        id: registry
        onChanged: if (active) root.zoomChanged(notZoomed)
    }

    function save() {
        if (root.saveEnabled && !root.saving)
            root.saveRequested();
    }

    Keys.onPressed: event => {
        if (event.modifiers & (Qt.AltModifier | Qt.MetaModifier))
            return;
        const pan = 48;
        if (event.key === Qt.Key_Escape) {
            root.closeRequested();
        } else if (event.key === Qt.Key_Plus || event.key === Qt.Key_Equal) {
            registry.zoomIn();
        } else if (event.key === Qt.Key_Minus) {
            registry.zoomOut();
        } else if (event.key === Qt.Key_0) {
            registry.reset();
        } else if (event.key === Qt.Key_S && (event.modifiers & Qt.ControlModifier)) {
            root.save();
        } else if (zoomViewer.zoom.zoomed && event.key === Qt.Key_Left) {
            zoomViewer.zoom.panBy(pan, 0);
        } else if (zoomViewer.zoom.zoomed && event.key === Qt.Key_Right) {
            zoomViewer.zoom.panBy(-pan, 0);
        } else if (zoomViewer.zoom.zoomed && event.key === Qt.Key_Up) {
            zoomViewer.zoom.panBy(0, pan);
        } else if (zoomViewer.zoom.zoomed && event.key === Qt.Key_Down) {
            zoomViewer.zoom.panBy(0, -pan);
        } else {
            return;
        }
        event.accepted = true;
    }

    Rectangle {
        anchors.fill: parent
        color: root.backgroundColor
        // Taps beside the picture never reach the barrier.
        MouseArea { anchors.fill: parent }
    }

    MediaZoomViewer {
        id: zoomViewer
        objectName: "markdown_image_preview_zoom_viewer"
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.topMargin: 60
        anchors.rightMargin: 12
        anchors.bottomMargin: 16
        registry: registry
        onDismissRequested: root.closeRequested()
    }

    MediaRoundButton {
        objectName: "markdown_image_preview_download_button"
        x: 12
        y: 8
        visible: root.saveEnabled
        busy: root.saving
        asset: "assets/icons/download.svg"
        tip: root.saveLabel
        onClicked: root.save()
    }

    MediaRoundButton {
        objectName: "markdown_image_preview_close_button"
        anchors.right: parent.right
        anchors.rightMargin: 12
        y: 8
        asset: "assets/icons/close.svg"
        tip: I18n.t("image_preview_tip_close")
        onClicked: root.closeRequested()
    }

    Row {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16
        spacing: 8
        MediaRoundButton {
            objectName: "markdown_image_preview_zoom_out"
            enabled: registry.canZoomOut
            asset: "assets/icons/zoom_out.svg"
            tip: I18n.t("image_preview_tip_zoom_out")
            onClicked: registry.zoomOut()
        }
        MediaRoundButton {
            objectName: "markdown_image_preview_zoom_reset"
            enabled: registry.canReset
            asset: "assets/icons/zoom_reset.svg"
            tip: I18n.t("image_preview_tip_zoom_reset")
            onClicked: registry.reset()
        }
        MediaRoundButton {
            objectName: "markdown_image_preview_zoom_in"
            enabled: registry.canZoomIn
            asset: "assets/icons/zoom_in.svg"
            tip: I18n.t("image_preview_tip_zoom_in")
            onClicked: registry.zoomIn()
        }
    }
}
