import QtQuick
import Nolu

// The live mark of the minimised call bar: a dot that breathes while shown.
Rectangle {
    id: pulse
    width: 10
    height: 10
    radius: 5
    color: Theme.callAnswer
    border.width: 2
    border.color: Qt.alpha(Theme.onMedia, 0.8)
    SequentialAnimation on scale {
        running: pulse.visible
        loops: Animation.Infinite
        NumberAnimation { from: 1.0; to: 1.15; duration: 1200; easing.type: Easing.BezierSpline; easing.bezierCurve: [0.42, 0.0, 0.58, 1.0, 1.0, 1.0] }
        NumberAnimation { from: 1.15; to: 1.0; duration: 1200; easing.type: Easing.BezierSpline; easing.bezierCurve: [0.42, 0.0, 0.58, 1.0, 1.0, 1.0] }
    }
}
