import QtQuick
import Nolu

// A network image laid out with the cover fit, measured from its header and
// decoded off the UI thread at the pixel size it is shown at (never over
// the decode caps; a picture its header refuses shows the placeholder). Its
// children are the placeholder, shown while the image loads, after an error
// and for a blank URL; no fades.
Item {
    id: root
    property string url
    default property alias placeholder: placeholderHolder.data
    readonly property string trimmedUrl: CoreViews.trimmed(url)
    readonly property bool loaded: current.status === MediaImageView.Ready
    readonly property bool showingPlaceholder: trimmedUrl === "" || !loaded
    clip: true

    MediaImageView {
        id: current
        objectName: "networkImage"
        anchors.fill: parent
        visible: root.loaded
        source: root.trimmedUrl
        fillMode: MediaImageView.Cover
        smooth: false
    }

    Item {
        id: placeholderHolder
        objectName: "imagePlaceholder"
        anchors.fill: parent
        visible: root.showingPlaceholder
    }
}
