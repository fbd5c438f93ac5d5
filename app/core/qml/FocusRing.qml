import QtQuick
import QtQuick.Controls.Material
import Nolu

// The keyboard focus mark of the custom controls: an outline in the accent
// colour around its parent while the parent has the active focus (or what
// `focused` says) and the keyboard is in use: a click gives focus without a
// ring, Tab or an arrow, or a key that handed focus over, shows it. Around a
// face that may be in the accent colour itself (an avatar, a filled button,
// a colour swatch), `contrasting` adds an inner edge in the surface colour
// between the outline and the face, so the mark shows on any colour.
Rectangle {
    id: ring
    readonly property Item target: parent
    property bool contrasting: false
    anchors.fill: parent
    anchors.margins: contrasting ? -4 : -2
    radius: 6
    color: Theme.transparent
    border.width: 2
    border.color: Material.accent
    property bool focused: target !== null && target.activeFocus
    // The watcher first: made with the first ring, it hears how focus came.
    visible: KeyboardFocus.ringsShown && focused

    Rectangle {
        objectName: "focusRingInnerEdge"
        visible: ring.contrasting
        anchors.fill: parent
        anchors.margins: ring.border.width
        radius: Math.max(0, ring.radius - ring.border.width)
        color: Theme.transparent
        border.width: 2
        border.color: Theme.surface
    }
}
