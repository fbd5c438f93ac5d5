import QtQuick

// Over a busy button (`AppButton.busy`), which stays enabled to keep the
// keyboard: takes the pointer's presses and hover, and (through the
// button's key handlers) its Space and Select, so the button takes no press
// while busy. A Space held down when busy began is let up.
MouseArea {
    property bool busy: false
    property bool spaceRefused: false

    anchors.fill: parent
    z: 1000
    enabled: busy
    visible: busy
    hoverEnabled: true
    acceptedButtons: Qt.AllButtons
    Accessible.ignored: true

    function refusePress(event: KeyEvent) {
        if (busy && (event.key === Qt.Key_Space || event.key === Qt.Key_Select)) {
            spaceRefused = true
            event.accepted = true
        }
    }

    function refuseRelease(event: KeyEvent) {
        if (spaceRefused && (event.key === Qt.Key_Space || event.key === Qt.Key_Select)) {
            if (!event.isAutoRepeat)
                spaceRefused = false
            event.accepted = true
        }
    }
}
