import QtQuick
import Nolu
import Nolu.Calls

// How the user takes part in a call an agent answers (standby, listening,
// joined, taken over), or whether the agent or the user speaks in a call the
// user made to an agent: a coloured chip, empty for other calls.
Column {
    id: status
    required property CallView view
    readonly property string kind: view.statusKind
    readonly property color tone: kind === "standby" ? Theme.callModeStandby
                                : kind === "listening" ? Theme.callModeListening
                                : kind === "joined" ? Theme.callModeJoined
                                : kind === "takeover" ? Theme.callModeTakeover
                                : Theme.voiceDelegate
    visible: kind !== ""
    spacing: 6

    Rectangle {
        objectName: "callStatusChip"
        anchors.horizontalCenter: parent.horizontalCenter
        width: chipRow.implicitWidth + 24
        height: chipRow.implicitHeight + 12
        radius: 20
        color: Qt.alpha(status.tone, 0.15)
        border.width: 1
        border.color: Qt.alpha(status.tone, 0.4)
        Accessible.role: Accessible.StaticText
        Accessible.name: chipText.text
        Row {
            id: chipRow
            anchors.centerIn: parent
            spacing: 6
            TintedSvgIcon {
                anchors.verticalCenter: parent.verticalCenter
                width: 16
                height: 16
                color: status.tone
                asset: status.kind === "standby" ? "assets/icons/standby.svg"
                     : status.kind === "listening" ? "assets/icons/headset.svg"
                     : status.kind === "joined" ? "assets/icons/voice_joined.svg"
                     : status.kind === "takeover" ? "assets/icons/person.svg"
                     : "assets/icons/robot.svg"
            }
            Text {
                id: chipText
                anchors.verticalCenter: parent.verticalCenter
                textFormat: Text.PlainText
                font.pixelSize: 13
                color: status.tone
                text: status.kind === "" ? "" : I18n.t(status.view.statusTextKey) + status.view.statusSuffix
            }
        }
    }
    Text {
        anchors.horizontalCenter: parent.horizontalCenter
        visible: status.view.statusHint
        textFormat: Text.PlainText
        font.pixelSize: 12
        color: Qt.alpha(Theme.onMedia, 0.38)
        text: I18n.t("call_listening_hint")
    }
}
