import QtQuick
import Nolu

// The text of a transfer's report (the host unreachable, a finished
// download); Enter closes it as the dialog's main button does.
Text {
    id: body
    objectName: "remote_transfer_message"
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
