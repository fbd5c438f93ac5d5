import QtQuick
import QtMultimedia

// The computer's camera into `output`, running while `active`.
Item {
    id: capture
    property bool active: false
    property VideoOutput output: null
    readonly property bool working: camera.error === Camera.NoError
    readonly property bool running: camera.active

    CaptureSession {
        camera: Camera {
            id: camera
            active: capture.active
        }
        videoOutput: capture.output
    }
}
