pragma ComponentBehavior: Bound
import QtQuick
import Nolu

// A blurred shadow under a (rounded) box, drawn without an effect so the
// software renderer shows it too: up to four rings evenly spread from the
// outline grown by half the blur to the outline shrunk by it, each at the
// opacity that lets the stack reach `color` inside. Placed before the box
// among the same parent's children.
Item {
    id: shadow
    required property Item box
    property color color: Theme.shadow
    property real offsetY: 1
    property real blur: 2
    // The box's corner radius.
    property real radius: 0
    readonly property int rings: Math.max(1, Math.min(4, Math.ceil(blur)))
    readonly property real ringAlpha: 1 - Math.pow(1 - color.a, 1 / rings)

    x: box.x
    y: box.y + offsetY
    width: box.width
    height: box.height
    Accessible.ignored: true

    Repeater {
        model: shadow.rings
        Rectangle {
            required property int index
            readonly property real grow: shadow.blur / 2 - index * shadow.blur / shadow.rings
            x: -grow
            y: -grow
            width: Math.max(0, shadow.width + 2 * grow)
            height: Math.max(0, shadow.height + 2 * grow)
            radius: Math.max(0, shadow.radius + grow)
            color: Qt.alpha(shadow.color, shadow.ringAlpha)
        }
    }
}
