import QtQuick
import Nolu
import Nolu.AgentChat

// The one view of a message card, whatever its kind: the view of the card
// state's kind, made by file (a bound inline component cannot be made by a
// Loader inside a list's delegate) and handed the state, the chat's text
// scale, the width its row allows and whether Tab may reach its controls.
Item {
    id: root
    objectName: "chatMessageCardView"
    property ChatCardState cardState: null
    property real textScale: 1.0
    property real maxWidth: 360
    property bool keyboardReachable: true
    readonly property string kind: cardState ? cardState.kind : ""
    implicitWidth: loader.width
    implicitHeight: loader.height
    width: implicitWidth
    height: implicitHeight

    function viewFile(kind) {
        switch (kind) {
        case "user_profile": return "UserProfileCardView.qml"
        case "conversation": return "ConversationCardView.qml"
        case "exec_approval": return "ExecApprovalCardView.qml"
        case "exec_status": return "ExecStatusCardView.qml"
        case "tool_execution": return "ToolExecutionCardView.qml"
        case "tool_execution_group": return "ToolExecutionGroupCardView.qml"
        case "egg_install_status": return "EggInstallStatusCardView.qml"
        case "agent_status": return "AgentStatusCardView.qml"
        case "agent_question": return "AgentQuestionCardView.qml"
        case "agent_pairing": return "AgentPairingCardView.qml"
        case "agent_open_session": return "AgentOpenSessionCardView.qml"
        case "call_owner": return "CallOwnerCardView.qml"
        case "thinking": return "ThinkingCardView.qml"
        case "progress": return "ProgressCardView.qml"
        default: return ""
        }
    }

    Loader {
        id: loader
        readonly property string file: root.viewFile(root.kind)
        source: file === "" ? "" : Qt.resolvedUrl(file)
        onLoaded: {
            const view = item as CardFrame
            if (!view)
                return
            view.cardState = Qt.binding(() => root.cardState)
            view.textScale = Qt.binding(() => root.textScale)
            view.maxWidth = Qt.binding(() => root.maxWidth)
            view.keyboardReachable = Qt.binding(() => root.keyboardReachable)
        }
    }
}
