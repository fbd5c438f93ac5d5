pragma ComponentBehavior: Bound
import QtQuick

// The ripple's tint, made the first time its control is hovered, focused or
// pressed (most controls never are), then kept for its fade out.
Rectangle {
    id: tint
    required property var host
    readonly property bool round: host.clipRadius <= 0
    x: round ? Math.round((host.width - width) / 2) : 0
    y: round ? Math.round((host.height - height) / 2) : 0
    width: round ? host.diameter : host.width
    height: round ? host.diameter : host.height
    radius: round ? width / 2 : host.clipRadius
    color: host.color
    opacity: 0
    visible: opacity > 0
    Behavior on opacity {
        id: fading
        NumberAnimation { duration: fading.targetValue > 0 ? 120 : 333 }
    }
    // Bound once made, so that the first showing fades in too.
    Component.onCompleted: opacity = Qt.binding(() => tint.host.active ? 1 : 0)
}
