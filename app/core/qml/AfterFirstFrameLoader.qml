import QtQuick

// A part of a page that is not on screen at first (a menu, a sheet, the
// navigation of the other window width): loaded in the background once the
// window has shown its first frame since this loader was made, so it is
// ready before anyone can reach it; setting `wanted` loads it at once and
// completes a load still under way.
Loader {
    id: part
    property bool wanted: false
    property bool framed: false
    active: wanted || framed
    asynchronous: !wanted

    Connections {
        target: part.Window.window
        enabled: !part.framed
        function onFrameSwapped() { part.framed = true }
    }
}
