import QtQuick
import QtMultimedia
import Nolu

// A QR scanner's camera: the live picture filling the view and its frames,
// a few a second while `scanning`, to `frame`. `cameraReady` is false when
// the computer has no camera or it fails; the page then offers a picture
// instead.
Item {
    id: view
    property bool scanning: true
    signal frame(var image)
    readonly property bool cameraReady: capture !== null && capture.working
    // For a loader's owner, which sees the view as a plain object: each
    // change, and the state once after loading.
    signal readyChanged(bool ready)
    onCameraReadyChanged: readyChanged(cameraReady)
    Timer {
        interval: 0
        running: true
        onTriggered: view.readyChanged(view.cameraReady)
    }

    MediaDevices { id: devices }
    // The capture session exists only while the computer has a camera: an
    // empty one still runs a pipeline (a test picture stands in for the
    // camera), and tearing that down with the page can hang the media back
    // end.
    Loader {
        id: session
        active: devices.videoInputs.length > 0
        sourceComponent: captureSession
    }
    Component {
        id: captureSession
        QrCaptureSession {}
    }
    // The loaded session, read without its type.
    readonly property var capture: session.item
    Binding {
        target: session.item
        property: "active"
        value: view.visible && view.scanning
        when: session.item !== null
    }
    Binding {
        target: session.item
        property: "output"
        value: output
        when: session.item !== null
    }
    VideoOutput {
        id: output
        anchors.fill: parent
        fillMode: VideoOutput.PreserveAspectCrop
    }
    QrFrameGrabber {
        source: output
        running: view.cameraReady && view.scanning && view.capture.running
        onFrame: image => view.frame(image)
    }
}
