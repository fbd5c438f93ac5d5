import QtQuick
import QtQuick.Controls
import Nolu
import Nolu.RemoteFiles

// The plain editor of a document: monospace, unwrapped, lines spaced at
// half again their height, taking the keyboard when shown. Its text goes
// to the state as typed.
ScrollView {
    id: view
    objectName: "text_document_editor_view"
    property TextDocumentEditorState docState: null
    onDocStateChanged: if (docState) editor.forceActiveFocus()

    TextArea {
        id: editor
        objectName: "text_document_editor"
        text: view.docState ? view.docState.editorText : ""
        onTextChanged: if (view.docState) view.docState.editorText = text
        font.family: "monospace"
        font.pixelSize: 14
        wrapMode: TextEdit.NoWrap
        selectByMouse: true
        persistentSelection: true
        color: Theme.textPrimary
        textFormat: TextEdit.PlainText
        leftPadding: Theme.spacingLarge
        rightPadding: Theme.spacingLarge
        topPadding: Theme.spacingMedium
        background: null
        Accessible.name: I18n.t("text_document_editor").arg(view.docState ? view.docState.displayName : "")
        Keys.onEscapePressed: event => {
            event.accepted = true
            if (view.docState) view.docState.requestClose()
        }
        ProportionalLineHeight {
            document: editor.textDocument
        }
    }
}
