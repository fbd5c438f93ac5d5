import QtQuick
import Nolu

// A list row drawn moved vertically by an offset that slides back to 0: a
// row that jumped by `delta` appears at its old place and glides to its new
// one when `trigger` changes (260 ms, ease-out cubic); `disabled` stops a
// slide at once. The move is a transform over the row's place, so the list
// still lays the row out where it belongs. Its size is told through
// `sizeReported` after each layout that changed it.
Item {
    id: root
    property real delta: 0
    property var trigger
    property bool disabled: false
    signal sizeReported(size size)

    property real offset: 0
    property var lastTrigger
    transform: Translate { y: root.offset }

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
            offset = step[1]
            slide.start()
        }
    }
    // All three inputs of one change at once (a list's new order): judged
    // once, with the new values.
    property bool following: false
    function follow(newDelta, newTrigger, newDisabled) {
        following = true
        delta = newDelta
        disabled = newDisabled
        trigger = newTrigger
        following = false
        apply()
    }
    // At rest at once, with this trigger as the last one seen (a row made or
    // reused for another key).
    function rest(newTrigger) {
        following = true
        trigger = newTrigger
        lastTrigger = newTrigger
        following = false
        slide.stop()
        offset = 0
    }
    onTriggerChanged: if (!following) apply()
    onDisabledChanged: if (!following) apply()
    onWidthChanged: root.sizeReported(Qt.size(width, height))
    onHeightChanged: root.sizeReported(Qt.size(width, height))
    Component.onCompleted: {
        lastTrigger = trigger
        root.sizeReported(Qt.size(width, height))
    }

    NumberAnimation {
        id: slide
        target: root
        property: "offset"
        to: 0
        duration: 260
        easing.type: Easing.BezierSpline
        easing.bezierCurve: [0.215, 0.61, 0.355, 1.0, 1.0, 1.0]
    }
}
