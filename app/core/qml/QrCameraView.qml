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
    readonly property bool cameraReady: devices.videoInputs.length > 0 && camera.error === Camera.NoError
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
    CaptureSession {
        camera: Camera {
            id: camera
            active: view.visible && view.scanning && devices.videoInputs.length > 0
        }
        videoOutput: output
    }
    VideoOutput {
        id: output
        anchors.fill: parent
        fillMode: VideoOutput.PreserveAspectCrop
    }
    QrFrameGrabber {
        source: output
        running: view.cameraReady && view.scanning && camera.active
        onFrame: image => view.frame(image)
    }
}
