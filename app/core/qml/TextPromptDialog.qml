import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Nolu

// The content of the one-field prompt: the title, the field (its hint, the
// note under it, the length limit), cancel and save. Enter saves the text as
// typed; Escape cancels (the dialog host dismisses it).
Column {
    id: prompt
    objectName: "textPromptDialog"
    property int dialogId: -1
    property string title: ""
    property string hint: ""
    property string initialText: ""
    property string note: ""
    property int maxLength: 0
    spacing: 12
    Accessible.role: Accessible.Dialog
    Accessible.name: title

    function save() { CoreViews.dialogs.close(prompt.dialogId, field.text) }

    Label {
        textFormat: Text.PlainText
        width: prompt.width
        visible: text !== ""
        text: prompt.title
        font.pixelSize: Theme.fontTitleLarge
        font.weight: Font.DemiBold
        color: Theme.textPrimary
        wrapMode: Text.Wrap
        Accessible.role: Accessible.Heading
        // Qt 6.4 gives a Control its type's role once a screen reader runs.
        Accessible.onRoleChanged: Accessible.role = Accessible.Heading
        Accessible.name: text
    }
    TextField {
        id: field
        objectName: "textPromptField"
        width: prompt.width
        focus: true
        text: prompt.initialText
        placeholderText: prompt.hint
        maximumLength: prompt.maxLength > 0 ? prompt.maxLength : 32767
        selectByMouse: true
        Accessible.name: prompt.title !== "" ? prompt.title : prompt.hint
        Accessible.description: prompt.note
        Component.onCompleted: {
            forceActiveFocus()
            selectAll()
        }
        Keys.onReturnPressed: prompt.save()
        Keys.onEnterPressed: prompt.save()
    }
    Label {
        textFormat: Text.PlainText
        width: prompt.width
        visible: text !== ""
        text: prompt.maxLength > 0 && prompt.note === "" ? field.length + " / " + prompt.maxLength : prompt.note
        font.pixelSize: Theme.fontBodySmall
        color: Theme.textSecondary
        wrapMode: Text.Wrap
    }
    Row {
        anchors.right: parent.right
        spacing: 8
        DialogButton {
            objectName: "textPromptCancel"
            neutral: true
            text: I18n.t("common_cancel")
            onClicked: CoreViews.dialogs.dismiss(prompt.dialogId)
        }
        DialogButton {
            objectName: "textPromptSave"
            text: I18n.t("common_save")
            onClicked: prompt.save()
        }
    }
}
