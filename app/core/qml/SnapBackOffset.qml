import QtQuick
import Nolu

// Draws its child moved vertically by an offset that slides back to 0: an
// element that jumped by `delta` appears at its old place and glides to its
// new one when `trigger` changes (260 ms, ease-out cubic).
Item {
    id: root
    default property alias content: mover.data
    // The frame scheduler that paces the size reports.
    required property QtObject frames
    property real delta: 0
    property var trigger
    property bool disabled: false
    signal sizeReported(size size)

    property real offset: 0
    property var lastTrigger
    implicitWidth: reporter.implicitWidth
    implicitHeight: reporter.implicitHeight

    function apply() {
        const changed = trigger !== lastTrigger
        lastTrigger = trigger
        const step = CoreViews.snapBackStep(disabled, changed, delta, offset, slide.running)
        if (step[0] === "stop") {
            slide.stop()
            offset = 0
        } else if (step[0] === "slide") {
            slide.stop()
            slide.from = step[1]
            slide.start()
        }
    }
    onTriggerChanged: apply()
    onDisabledChanged: apply()
    Component.onCompleted: lastTrigger = trigger

    NumberAnimation {
        id: slide
        target: root
        property: "offset"
        to: 0
        duration: 260
        easing.type: Easing.BezierSpline
        easing.bezierCurve: [0.215, 0.61, 0.355, 1.0, 1.0, 1.0]
    }

    SizeReporter {
        id: reporter
        frames: root.frames
        y: root.offset
        onSizeReported: size => root.sizeReported(size)
        Item {
            id: mover
            width: childrenRect.width
            height: childrenRect.height
        }
    }
}
