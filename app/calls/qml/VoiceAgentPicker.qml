import QtQuick
import QtQuick.Controls.Material
import Nolu
import Nolu.Calls

// Which agent answers the ringing call: the agents able to take a voice
// call, or a way to make one. A click outside or Escape closes it.
FocusScope {
    id: picker
    required property CallView view
    objectName: "voiceAgentPicker"
    Accessible.role: Accessible.Dialog
    Accessible.name: I18n.t("call_pick_ai_agent")
    Keys.onEscapePressed: picker.view.closePicker()

    Rectangle {
        anchors.fill: parent
        color: Qt.alpha(Theme.mediaBackground, 0.54)
    }
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        onClicked: picker.view.closePicker()
        onWheel: wheel => wheel.accepted = true
    }

    Rectangle {
        anchors.centerIn: parent
        width: Math.min(400, picker.width - 32)
        height: content.implicitHeight + 40
        radius: 16
        color: Theme.callPicker
        MouseArea { anchors.fill: parent }  // a click on the card stays on it

        Column {
            id: content
            anchors.fill: parent
            anchors.margins: 20
            spacing: 0
            Text {
                width: parent.width
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 18
                font.weight: Font.DemiBold
                color: Theme.onMedia
                text: I18n.t("call_pick_ai_agent")
            }
            Item { width: 1; height: 4 }
            Text {
                width: parent.width
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 13
                color: Qt.alpha(Theme.onMedia, 0.54)
                text: I18n.t("call_pick_ai_agent_hint")
            }
            Item { width: 1; height: 16 }
            ListView {
                id: list
                objectName: "voiceAgentList"
                width: parent.width
                height: count > 0 ? Math.min(320, contentHeight) : 0
                clip: true
                focus: count > 0
                Accessible.ignored: count === 0
                keyNavigationEnabled: true
                activeFocusOnTab: true
                model: picker.view.voiceAgents
                Accessible.role: Accessible.List
                Accessible.name: I18n.t("call_pick_ai_agent")
                Keys.onReturnPressed: if (currentItem) (currentItem as VoiceAgentRow).pick()
                Keys.onEnterPressed: if (currentItem) (currentItem as VoiceAgentRow).pick()
                delegate: VoiceAgentRow {
                    width: ListView.view.width
                    onPicked: (id, name) => picker.view.answerWithAgent(id, name)
                }
            }
            Column {
                visible: list.count === 0
                width: parent.width
                spacing: 12
                Text {
                    width: parent.width
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Qt.alpha(Theme.onMedia, 0.54)
                    font.pixelSize: 14
                    text: I18n.t("call_no_voice_agent")
                }
                AppButton {
                    objectName: "createVoiceAgent"
                    flat: true
                    focus: list.count === 0
                    icon.source: "qrc:/assets/icons/add.svg"
                    icon.color: Theme.voiceDelegate
                    text: I18n.t("call_create_voice_agent")
                    font.pixelSize: 13
                    Material.foreground: Theme.voiceDelegate
                    onClicked: picker.view.createVoiceAgent()
                }
            }
            Item { width: 1; height: 8 }
            AppButton {
                objectName: "voiceAgentPickerCancel"
                anchors.right: parent.right
                flat: true
                text: I18n.t("common_cancel")
                Material.foreground: Qt.alpha(Theme.onMedia, 0.7)
                onClicked: picker.view.closePicker()
            }
        }
    }
}
