import QtQuick
import Nolu

// The veil behind a modal or dimming popup: the app's scrim (the style's own
// is a light grey in the dark theme), fading as the style's does.
Rectangle {
    color: Theme.scrim
    Behavior on opacity { NumberAnimation { duration: 150 } }
}
