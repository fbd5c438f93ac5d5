import QtQuick
import Nolu

// An image preview at the image's own aspect ratio over a checkerboard of
// 12 px cells; a spinner (or nothing) until the ratio is known, the
// fallback after a failure.
Item {
    id: root
    property url source
    property bool showLoading: true
    property Component fallback: null
    readonly property bool failed: image.status === Image.Error
    readonly property real aspect: image.implicitHeight > 0 ? image.implicitWidth / image.implicitHeight : 0

    implicitWidth: width
    implicitHeight: aspect > 0 ? width / aspect : 36

    Loader {
        anchors.fill: parent
        active: root.failed && root.fallback !== null
        sourceComponent: root.fallback
    }

    BusyIndicatorRing {
        anchors.centerIn: parent
        visible: !root.failed && root.aspect <= 0 && root.showLoading
    }

    Item {
        anchors.fill: parent
        visible: !root.failed && root.aspect > 0
        clip: true

        Canvas {
            anchors.fill: parent
            onWidthChanged: requestPaint()
            onHeightChanged: requestPaint()
            onPaint: {
                const ctx = getContext("2d")
                ctx.fillStyle = Theme.checkerLight
                ctx.fillRect(0, 0, width, height)
                ctx.fillStyle = Theme.checkerDark
                for (let y = 0; y < height; y += 12)
                    for (let x = ((y / 12) % 2) * 12; x < width; x += 24)
                        ctx.fillRect(x, y, 12, 12)
            }
        }
        Image {
            id: image
            anchors.fill: parent
            source: root.source
            fillMode: Image.PreserveAspectFit
            asynchronous: true
            smooth: true
        }
    }
}
