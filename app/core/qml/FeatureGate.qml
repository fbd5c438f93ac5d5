import QtQuick
import Nolu

// Shows its child only while the feature flag is on; an empty box otherwise
// (also while the feature flag service is not registered).
Item {
    id: gate
    property alias flag: state.flag
    default property alias content: holder.data
    readonly property bool shown: state.enabled

    // Sized by its child's own size: a binding to childrenRect re-enters
    // itself when the child appears (a binding loop on implicitWidth).
    readonly property Item child: holder.children.length > 0 ? holder.children[0] : null
    implicitWidth: shown && child ? child.implicitWidth : 0
    implicitHeight: shown && child ? child.implicitHeight : 0
    visible: shown

    FeatureGateState { id: state }

    Item {
        id: holder
        anchors.fill: parent
    }
}
