import QtQuick
import Nolu

// Shows its content only while the feature flag is on; an empty box otherwise
// (also while the feature flag service is not registered). The content is a
// file (`source`), made the first time the flag is on, in the gate's place
// (so it keeps its place in the Tab order), and kept, hidden, when the flag
// goes off again: a page whose flag is off never compiles or builds it. The
// page binds the content's properties and handlers through `item`.
Item {
    id: gate
    property alias flag: state.flag
    // A full URL (Qt.resolvedUrl in the page): a relative one would be
    // resolved against this file.
    property url source
    readonly property bool shown: state.enabled
    readonly property Item item: holder.item as Item

    // Sized by its content's own size: a binding to childrenRect re-enters
    // itself when the content appears (a binding loop on implicitWidth).
    implicitWidth: shown && item ? item.implicitWidth : 0
    implicitHeight: shown && item ? item.implicitHeight : 0
    visible: shown

    FeatureGateState {
        id: state
        flags: CoreViews.featureFlags
    }

    LatchedLoader {
        id: holder
        anchors.fill: parent
        when: gate.shown
        source: gate.source
    }
}
