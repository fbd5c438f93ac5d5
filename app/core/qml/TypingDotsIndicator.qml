pragma ComponentBehavior: Bound
import QtQuick
import Nolu

// Three dots of 6 that pulse in turn (an agent's reply with no text yet, the
// chat's activity line): the lit one at full opacity, the others at 28 %,
// each change faded over 180 ms, once round every 900 ms.
Item {
    id: dots
    property color color: Qt.alpha(Theme.textPrimary, 0.72)
    property real pulse: 0
    readonly property int active: CoreViews.pendingDotIndex(pulse)
    width: 26
    height: 6

    NumberAnimation {
        target: dots
        property: "pulse"
        from: 0
        to: 1
        duration: 900
        loops: Animation.Infinite
        running: dots.visible
    }
    Row {
        spacing: 4
        Repeater {
            model: 3
            Rectangle {
                id: dot
                required property int index
                width: 6
                height: 6
                radius: 3
                color: dots.color
                opacity: dots.active === dot.index ? 1.0 : 0.28
                Behavior on opacity { NumberAnimation { duration: 180 } }
            }
        }
    }
}
