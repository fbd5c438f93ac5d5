import QtQuick
import Nolu

// Shows its child only while the feature flag is on; an empty box otherwise
// (also while the feature flag service is not registered).
Item {
    id: gate
    property alias flag: state.flag
    default property alias content: holder.data
    readonly property bool shown: state.enabled

    implicitWidth: shown ? holder.childrenRect.width : 0
    implicitHeight: shown ? holder.childrenRect.height : 0
    visible: shown

    FeatureGateState { id: state }

    Item {
        id: holder
        anchors.fill: parent
    }
}
