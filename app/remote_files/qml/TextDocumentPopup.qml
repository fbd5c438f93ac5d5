import QtQuick
import QtQuick.Controls
import Nolu
import Nolu.Markdown
import Nolu.RemoteFiles

// A text document over the window's dialogs: the text document page in a
// popup of its own, so it stands above the dialog it was opened from (the
// host file picker's preview). Leaving the page closes the popup, and the
// dialog under it is shown again as it was.
AppPopup {
    id: popup
    objectName: "text_document_popup"
    property alias services: docPage.services
    readonly property TextDocumentEditorState docState: docPage.docState
    // The page was left (its state may go).
    signal documentClosed()

    parent: Overlay.overlay
    x: 0
    y: 0
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    padding: 0
    modal: true
    focus: true
    // The page answers Escape itself: with unsaved changes it asks first.
    closePolicy: Popup.NoAutoClose
    background: Rectangle { color: Theme.pageBackground }

    function openWith(state) {
        if (!state) return
        popup.open()
        docPage.openWith(state)
    }

    TextDocumentPage {
        id: docPage
        onClosed: {
            popup.close()
            popup.documentClosed()
        }
    }
}
