import QtQuick
import Nolu.Conversations

// One row of the animated conversation list: drawn moved by its current
// displacement and, when the list gives its row a new slide token, slides
// from the new start offset (plus what it still showed) to its place. The
// list places the row; the move is a transform over that, so the row's
// scene rectangle is where it is drawn.
Item {
    id: mover
    property AnimatedListState motion: null
    property string key
    // 0 at rest; positive while the row is drawn below its place.
    property real displacement: 0
    property int seenToken: 0

    height: implicitHeight
    transform: Translate { y: mover.displacement }
    onHeightChanged: if (motion && key !== "") motion.reportHeight(key, height)

    function sync() {
        if (!motion || key === "")
            return
        if (motion.isSettled(key)) {
            slide.stop()
            displacement = 0
            seenToken = motion.tokenOf(key)
            return
        }
        const token = motion.tokenOf(key)
        if (token === seenToken)
            return
        seenToken = token
        const start = motion.slideStartFor(key, displacement)
        if (isNaN(start))
            return
        slide.stop()
        displacement = start
        slide.start()
    }

    NumberAnimation {
        id: slide
        target: mover
        property: "displacement"
        to: 0
        duration: mover.motion ? mover.motion.slideDurationMs : 260
        easing.type: Easing.BezierSpline
        easing.bezierCurve: [0.215, 0.61, 0.355, 1, 1, 1]
    }

    Connections {
        target: mover.motion
        function onUpdated() { mover.sync() }
    }

    // An item made for a row starts at rest.
    Component.onCompleted: {
        seenToken = motion ? motion.tokenOf(key) : 0
        if (motion && key !== "")
            motion.reportHeight(key, height)
    }
}
