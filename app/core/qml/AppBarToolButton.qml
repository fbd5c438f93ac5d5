import QtQuick
import Nolu

// A tool button of a 44 px top bar: as tall as the title-bar buttons, with
// its focus ring on its own edge. The style's 48 px button overflowed the bar
// and its ring, around it, was cut off by the window's top edge.
AppToolButton {
    implicitWidth: 40
    implicitHeight: 40
    focusRing.anchors.margins: 0
}
