import QtQuick
import QtQuick.Shapes
import Nolu
import Nolu.Settings

// A small progress ring: 18 x 18, stroke 2, in the accent colour.
Item {
    id: ring
    property color color: Theme.accent
    property real size: 18
    implicitWidth: size
    implicitHeight: size
    width: size
    height: size
    Accessible.role: Accessible.Indicator
    Accessible.name: I18n.t("common_loading")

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
            strokeWidth: 2
            fillColor: Theme.transparent
            capStyle: ShapePath.RoundCap
            PathAngleArc {
                centerX: ring.size / 2; centerY: ring.size / 2
                radiusX: ring.size / 2 - 1.5; radiusY: ring.size / 2 - 1.5
                startAngle: 0
                sweepAngle: 270
            }
        }
    }
}
