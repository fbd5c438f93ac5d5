import QtQuick

// A part that is hidden at first: made the first time `when` is true (in that
// same event, so it exists in the frame that first shows it), then kept when
// `when` goes false again, so a part shown once keeps its state.
Loader {
    id: part
    property bool when: false
    active: false

    onWhenChanged: if (when) active = true
    Component.onCompleted: if (when) active = true
}
