import QtQuick
import Nolu

// One attached screenshot: the picture cropped to the cell (a broken-image
// mark when it cannot be shown) and a round close button. Delete removes
// the focused tile.
Rectangle {
    id: tile
    property int tileIndex: 0
    property alias source: picture.source
    property bool removable: true
    signal removeRequested()

    objectName: "reportScreenshotTile"
    radius: Theme.radiusMedium
    color: Theme.surfaceSunken
    clip: true
    activeFocusOnTab: true
    Accessible.role: Accessible.Graphic
    Accessible.name: I18n.t("report_attachment_remove").arg(tileIndex + 1)
    Keys.onDeletePressed: if (tile.removable) tile.removeRequested()

    MediaImageView {
        id: picture
        anchors.fill: parent
        fillMode: MediaImageView.Cover
    }
    TintedSvgIcon {
        anchors.centerIn: parent
        visible: picture.status === MediaImageView.Error
        width: 32
        height: 32
        asset: "assets/icons/image_error.svg"
        color: Theme.textHint
    }
    Rectangle {
        objectName: "report_attachment_remove_" + tile.tileIndex
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 6
        width: 26
        height: 26
        radius: 13
        color: Theme.mediaScrimStrong
        opacity: tile.removable ? 1 : 0.4
        Accessible.role: Accessible.Button
        Accessible.name: I18n.t("report_attachment_remove").arg(tile.tileIndex + 1)
        Accessible.onPressAction: if (tile.removable) tile.removeRequested()
        TintedSvgIcon {
            anchors.centerIn: parent
            width: 14
            height: 14
            asset: "assets/icons/close.svg"
            color: Theme.onMedia
        }
        TapHandler {
            enabled: tile.removable
            onTapped: tile.removeRequested()
        }
    }
    FocusRing { radius: tile.radius + 3 }
}
