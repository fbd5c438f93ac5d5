import QtQuick
import QtQuick.Controls
import Nolu
import Nolu.Conversations

// A labelled one-line field of the agent forms with its error under it; a
// secret field hides what is typed until the eye shows it.
Column {
    id: field
    property string label: ""
    property alias placeholder: input.placeholderText
    property alias text: input.text
    property alias maximumLength: input.maximumLength
    property string error: ""
    property bool secret: false
    property bool revealed: false
    readonly property alias input: input
    signal edited(string text)
    spacing: 4

    Text {
        textFormat: Text.PlainText
        text: field.label
        color: Theme.textSecondary
        font.pixelSize: Theme.fontBodySmall
        Accessible.ignored: true
    }
    TextField {
        id: input
        width: parent.width
        rightPadding: field.secret ? 44 : leftPadding
        echoMode: field.secret && !field.revealed ? TextInput.Password : TextInput.Normal
        inputMethodHints: field.secret ? Qt.ImhSensitiveData | Qt.ImhNoPredictiveText : Qt.ImhNone
        selectByMouse: true
        Accessible.name: field.label
        Accessible.description: field.error
        onTextEdited: field.edited(text)
        TitleBarButton {
            visible: field.secret
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            iconAsset: field.revealed ? "assets/icons/eye_off.svg" : "assets/icons/eye.svg"
            label: field.revealed ? I18n.t("ai_agent_hide_key") : I18n.t("ai_agent_show_key")
            onActivated: field.revealed = !field.revealed
        }
    }
    Text {
        visible: field.error !== ""
        width: parent.width
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        text: field.error
        color: Theme.error
        font.pixelSize: Theme.fontBodySmall
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
