import QtQuick
import Nolu

// The common frame of a bottom sheet's body: 8 px free at the top, the
// keyboard inset plus 8 at the bottom, full width, at most the window height
// times `heightFactor`.
Item {
    id: frame
    default property alias content: body.data
    property real heightFactor: 0.9
    property real windowHeight: Window.height > 0 ? Window.height : 0
    // Height of an on-screen keyboard covering the window's bottom, if any.
    property real keyboardInset: 0
    readonly property var insets: CoreViews.bottomSheetInsets(windowHeight, heightFactor,
                                                              keyboardInset)
    width: parent ? parent.width : implicitWidth
    implicitHeight: Math.min(insets.maxHeight, body.childrenRect.height + insets.top + insets.bottom)

    Item {
        id: body
        y: frame.insets.top
        width: frame.width
        height: Math.max(0, frame.height - frame.insets.top - frame.insets.bottom)
        clip: true
    }
}
