import QtQuick
import Nolu

// Reports its child's size after the frame in which it changed (never the
// same size twice in a row) through `sizeReported`, paced by the frames of
// the scheduler the scene hands in.
Item {
    id: reporter
    required property QtObject frames
    default property alias content: holder.data
    signal sizeReported(size size)

    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height

    Item {
        id: holder
        width: childrenRect.width
        height: childrenRect.height
        onWidthChanged: gate.offer(width, height)
        onHeightChanged: gate.offer(width, height)
        Component.onCompleted: gate.offer(width, height)
    }

    SizeReportGate {
        id: gate
        frames: reporter.frames
        onReported: size => reporter.sizeReported(size)
    }
}
