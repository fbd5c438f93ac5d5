import QtQuick
import Nolu

// The small downward triangle after a chip's name that says a tap opens a
// list. Drawn, not a text glyph: the UI fonts lack U+25BE, and drawing it as
// text made every start search the system's fallback fonts for it.
Item {
    id: mark
    property color color: Theme.textMuted
    implicitWidth: 8
    implicitHeight: 14

    // The lower half of a square turned by 45 degrees.
    Item {
        anchors.centerIn: parent
        width: 7
        height: 3.5
        clip: true
        Rectangle {
            x: (parent.width - width) / 2
            y: -height / 2
            width: parent.width / Math.SQRT2
            height: width
            rotation: 45
            antialiasing: true
            color: mark.color
        }
    }
}
