import QtQuick
import QtQuick.Controls
import Nolu
import Nolu.Calls

// Somebody calls: the whole window, with reject, answer and answer with an
// agent. Return or Enter answers, Escape declines.
FocusScope {
    id: incoming
    required property CallView view
    objectName: "incomingCallView"
    Accessible.role: Accessible.Dialog
    Accessible.name: I18n.t("call_incoming_voice") + ": " + callerName.text
    Keys.onReturnPressed: event => { if (!event.isAutoRepeat) incoming.view.answer() }
    Keys.onEnterPressed: event => { if (!event.isAutoRepeat) incoming.view.answer() }
    Keys.onEscapePressed: incoming.view.reject()

    Rectangle {
        anchors.fill: parent
        color: Qt.alpha(Theme.mediaBackground, 0.87)
    }
    MouseArea { anchors.fill: parent; acceptedButtons: Qt.AllButtons; onWheel: wheel => wheel.accepted = true }

    AppToolButton {
        objectName: "incomingClose"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 8
        icon.source: "qrc:/assets/icons/close.svg"
        icon.color: Qt.alpha(Theme.onMedia, 0.7)
        Accessible.name: I18n.t("common_close")
        ToolTip.text: I18n.t("common_close")
        ToolTip.visible: hovered || visualFocus
        onClicked: incoming.view.dismissIncoming()
    }

    Column {
        anchors.centerIn: parent
        anchors.verticalCenterOffset: -incoming.height * 0.08
        width: parent.width - 32
        TintedSvgIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            asset: "assets/icons/person.svg"
            width: 100
            height: 100
            color: Qt.alpha(Theme.onMedia, 0.54)
        }
        Item { width: 1; height: 16 }
        Text {
            id: callerName
            objectName: "incomingCaller"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: 28
            font.weight: Font.Medium
            color: Theme.onMedia
            text: incoming.view.peerName !== "" ? incoming.view.peerName : I18n.t("call_unknown_caller")
        }
        Item { width: 1; height: 8 }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            textFormat: Text.PlainText
            font.pixelSize: 16
            color: Qt.alpha(Theme.onMedia, 0.54)
            text: I18n.t("call_incoming_voice")
        }
    }

    // Three answers spread evenly across the bottom.
    Row {
        id: answers
        readonly property real cell: Math.min(180, (incoming.width - 32) / 3)
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 60
        anchors.horizontalCenter: parent.horizontalCenter
        Item {
            width: answers.cell
            height: reject.implicitHeight
            CallControlButton {
                id: reject
                objectName: "incomingReject"
                anchors.horizontalCenter: parent.horizontalCenter
                diameter: 72
                icon: "assets/icons/call_end.svg"
                label: I18n.t("call_reject")
                fill: Theme.callHangUp
                onClicked: incoming.view.reject()
            }
        }
        Item {
            width: answers.cell
            height: reject.implicitHeight
            CallControlButton {
                objectName: "incomingAnswer"
                anchors.horizontalCenter: parent.horizontalCenter
                diameter: 72
                focus: true
                icon: "assets/icons/call.svg"
                label: I18n.t("call_answer")
                fill: Theme.callAnswer
                onClicked: incoming.view.answer()
            }
        }
        Item {
            width: answers.cell
            height: reject.implicitHeight
            CallControlButton {
                objectName: "incomingAnswerWithAi"
                anchors.horizontalCenter: parent.horizontalCenter
                diameter: 72
                icon: "assets/icons/robot.svg"
                label: I18n.t("call_answer_with_ai")
                fill: Theme.voiceDelegate
                onClicked: incoming.view.chooseAgentToAnswer()
            }
        }
    }
}
