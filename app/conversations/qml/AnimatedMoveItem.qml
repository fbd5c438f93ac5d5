import QtQuick
import Nolu
import Nolu.Conversations

// One row of the animated conversation list: the common sliding row, fed by
// the list's motion. When the list gives the row a new slide token it slides
// from its new start offset (plus what it still showed) to its place; a
// settled row stops at once. The list places the row; the move is a
// transform over that, so the row's scene rectangle is where it is drawn.
SnapBackOffset {
    id: mover
    property AnimatedListState motion: null
    property string key

    height: implicitHeight
    onSizeReported: size => {
        if (motion && key !== "")
            motion.reportHeight(key, size.height)
    }

    Connections {
        target: mover.motion
        function onUpdated() {
            if (mover.motion && mover.key !== "")
                mover.follow(mover.motion.offsetOf(mover.key), mover.motion.tokenOf(mover.key),
                             mover.motion.isSettled(mover.key))
        }
    }

    // An item made for a row starts at rest.
    Component.onCompleted: rest(motion && key !== "" ? motion.tokenOf(key) : 0)
}
