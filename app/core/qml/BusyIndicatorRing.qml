import QtQuick
import QtQuick.Shapes
import Nolu

// A small circular spinner: 36 x 36, stroke 2.4, white at 70 %.
Item {
    id: ring
    width: 36
    height: 36
    property color color: Qt.alpha(Theme.onAccent, 0.7)

    Shape {
        anchors.fill: parent
        RotationAnimator on rotation {
            from: 0
            to: 360
            duration: 900
            loops: Animation.Infinite
            running: ring.visible
        }
        ShapePath {
            strokeColor: ring.color
            strokeWidth: 2.4
            fillColor: Theme.transparent
            capStyle: ShapePath.RoundCap
            PathAngleArc {
                centerX: 18; centerY: 18
                radiusX: 16.8; radiusY: 16.8
                startAngle: 0
                sweepAngle: 270
            }
        }
    }
}
