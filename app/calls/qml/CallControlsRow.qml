import QtQuick
import Nolu
import Nolu.Calls

// The controls of a call, as its rules show them: mute, speaker, leave and
// hang up, in this order.
Row {
    id: controls
    required property CallView view
    spacing: 28

    CallControlButton {
        objectName: "callMute"
        visible: controls.view.showMute
        icon: controls.view.muted ? "assets/icons/mic_off.svg" : "assets/icons/mic.svg"
        label: controls.view.muted ? I18n.t("call_unmute") : I18n.t("call_mute")
        fill: Qt.alpha(Theme.onMedia, controls.view.muted ? 0.24 : 0.12)
        onClicked: controls.view.toggleMute()
    }
    CallControlButton {
        objectName: "callSpeaker"
        visible: controls.view.showSpeaker
        icon: controls.view.speakerOn ? "assets/icons/speaker.svg" : "assets/icons/speaker_low.svg"
        label: I18n.t("call_speaker")
        fill: Qt.alpha(Theme.onMedia, controls.view.speakerOn ? 0.24 : 0.12)
        Accessible.checkable: true
        Accessible.checked: controls.view.speakerOn
        onClicked: controls.view.toggleSpeaker()
    }
    CallControlButton {
        objectName: "callLeave"
        visible: controls.view.showLeave
        icon: "assets/icons/leave.svg"
        label: I18n.t("call_leave")
        fill: Qt.alpha(Theme.onMedia, 0.24)
        onClicked: controls.view.leave()
    }
    CallControlButton {
        objectName: "callHangUp"
        icon: "assets/icons/call_end.svg"
        label: I18n.t("call_hangup")
        fill: Theme.callHangUp
        onClicked: controls.view.hangUp()
    }
}
