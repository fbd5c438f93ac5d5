import QtQuick
import QtQuick.Window
import Nolu

// A network image laid out with the cover fit, decoded at the pixel size it
// is shown at. Its children are the placeholder, shown while the image loads,
// after an error and for a blank URL. A shown image stays until the next one
// has loaded; no fades.
Item {
    id: root
    property string url
    default property alias placeholder: placeholderHolder.data
    readonly property string trimmedUrl: CoreViews.trimmed(url)
    readonly property real pixelRatio: Screen.devicePixelRatio > 0 ? Screen.devicePixelRatio : 1
    readonly property int decodeWidth: CoreViews.imageCacheDimension(width, pixelRatio)
    readonly property int decodeHeight: CoreViews.imageCacheDimension(height, pixelRatio)
    readonly property bool loaded: current.status === Image.Ready
    readonly property bool showingPlaceholder: trimmedUrl === "" || current.status === Image.Error
                                               || (!loaded && previous.status !== Image.Ready)
    clip: true

    Image {
        id: previous
        anchors.fill: parent
        visible: !root.loaded && root.trimmedUrl !== "" && current.status !== Image.Error
        fillMode: Image.PreserveAspectCrop
        smooth: false
        asynchronous: true
    }

    Image {
        id: current
        objectName: "networkImage"
        anchors.fill: parent
        visible: root.loaded
        source: root.trimmedUrl === "" ? "" : root.trimmedUrl
        sourceSize: root.decodeWidth > 0 || root.decodeHeight > 0
                    ? Qt.size(Math.max(root.decodeWidth, 0), Math.max(root.decodeHeight, 0)) : undefined
        fillMode: Image.PreserveAspectCrop
        smooth: false
        asynchronous: true
        onStatusChanged: {
            // Keep the loaded image to show while the next URL loads.
            if (status === Image.Ready) {
                previous.sourceSize = sourceSize
                previous.source = source
            }
        }
    }

    Item {
        id: placeholderHolder
        objectName: "imagePlaceholder"
        anchors.fill: parent
        visible: root.showingPlaceholder
    }
}
