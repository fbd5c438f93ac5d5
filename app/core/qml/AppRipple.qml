pragma ComponentBehavior: Bound
import QtQuick
import Nolu

// The press and hover mark of the app's buttons and choices, as the style's
// ripple shows it: a tint that fades in while the control is hovered,
// focused or pressed, and a wave that grows from the press point while a
// press is held. Drawn with plain rectangles in place: the software
// renderer moved the style's own mark to the window's top-left corner as
// soon as it changed.
Item {
    id: ripple
    property color color
    property bool pressed: false
    property bool active: false
    // The control pressed: a wave starts from its press point (from the
    // centre for an item without one). Any item: only a button's type has
    // the press point, which is looked up by name.
    property var anchor: null
    // Above 0 the tint fills the item with corners of this radius and the
    // item clips; at 0 it is a circle over the item's diagonal.
    property real clipRadius: 0
    readonly property real diameter: Math.sqrt(width * width + height * height)
    // The wave of the press held (a Rectangle of waveKind's, with release()).
    property var heldWave: null

    clip: clipRadius > 0

    onPressedChanged: {
        if (ripple.heldWave) {
            ripple.heldWave.release()
            ripple.heldWave = null
        }
        if (ripple.pressed && ripple.enabled)
            ripple.heldWave = waveKind.createObject(ripple, { start: ripple.pressPoint() })
    }

    // Where the wave starts: the press point, or where the line from the
    // centre to it leaves the circle over the item.
    function pressPoint() {
        const centre = Qt.point(width / 2, height / 2)
        if (!anchor || anchor.pressX === undefined)
            return centre
        const at = mapFromItem(anchor, anchor.pressX, anchor.pressY)
        const dx = at.x - centre.x
        const dy = at.y - centre.y
        const length = Math.sqrt(dx * dx + dy * dy)
        const r = diameter / 2
        if (length < r)
            return at
        return Qt.point(centre.x + dx * r / length, centre.y + dy * r / length)
    }

    // Made the first time the control is hovered, focused or pressed.
    ChatRowPart {
        when: ripple.active
        keep: true
        source: "AppRippleTint.qml"
    }

    Component {
        id: waveKind
        Rectangle {
            id: wave
            property point start
            // Its share of the full size; its centre moves from the start
            // to the item's centre as it grows.
            property real grown: 0
            readonly property real size: ripple.diameter * grown
            x: Math.round((ripple.width - size) / 2 + (1 - grown) * (start.x - ripple.width / 2))
            y: Math.round((ripple.height - size) / 2 + (1 - grown) * (start.y - ripple.height / 2))
            width: size
            height: size
            radius: size / 2
            color: ripple.color
            visible: false

            // A press let go sooner (a click) shows no wave.
            function release() {
                if (!wave.visible) {
                    wave.destroy()
                    return
                }
                growing.stop()
                leaving.start()
            }

            Timer {
                interval: 80
                running: true
                onTriggered: {
                    wave.visible = true
                    growing.start()
                }
            }
            NumberAnimation {
                id: growing
                target: wave
                property: "grown"
                to: 1
                duration: 1000 * Math.sqrt(ripple.diameter / 2 / 1024)
            }
            ParallelAnimation {
                id: leaving
                NumberAnimation { target: wave; property: "grown"; to: 1; duration: 333 }
                NumberAnimation { target: wave; property: "opacity"; to: 0; duration: 333 }
                onFinished: wave.destroy()
            }
        }
    }
}
