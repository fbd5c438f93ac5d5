import QtQuick
import Nolu

// The whole introduction of an agent, in its dialog; Enter closes it as the
// dialog's button does (Escape too, through the dialog).
Text {
    id: body
    objectName: "agentIntroductionText"
    property int dialogId: -1
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    color: Theme.textPrimary
    font.pixelSize: Theme.fontBodyLarge
    lineHeight: 1.25
    Accessible.role: Accessible.StaticText
    Accessible.name: text
    Component.onCompleted: forceActiveFocus()
    Keys.onReturnPressed: CoreViews.dialogs.close(body.dialogId, true)
    Keys.onEnterPressed: CoreViews.dialogs.close(body.dialogId, true)
}
