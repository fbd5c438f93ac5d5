import QtQuick
import Nolu

// An image preview at the image's own aspect ratio over the transparency
// checkerboard; a spinner (or nothing) until the ratio is known, the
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

        CheckerboardPainter {
            anchors.fill: parent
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
