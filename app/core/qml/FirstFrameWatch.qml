import QtQuick

// Tells when the window has shown its first frame since this item was made.
// Parts of a page that are not on screen at first (menus, sheets, the
// navigation of the other window width) are loaded asynchronously from then
// on, so they are ready before anyone can reach them, and at once when they
// are wanted earlier:
//   Loader { property bool wanted: false
//            active: wanted || watch.framed; asynchronous: !wanted }
// Setting `wanted` completes a load still under way at once.
Item {
    id: watch
    property bool framed: false

    Connections {
        target: watch.Window.window
        enabled: !watch.framed
        function onFrameSwapped() { watch.framed = true }
    }
}
