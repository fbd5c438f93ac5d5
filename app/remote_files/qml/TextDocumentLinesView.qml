pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Nolu
import Nolu.RemoteFiles

// The source of a document beyond the size laid out whole: one line per
// row, made as the rows scroll into view.
ListView {
    id: lines
    objectName: "text_document_lines"
    property TextDocumentEditorState docState: null
    clip: true
    topMargin: Theme.spacingMedium
    bottomMargin: Theme.spacingXLarge
    focus: true
    activeFocusOnTab: true
    model: docState ? docState.lineCount : 0
    reuseItems: true
    ScrollBar.vertical: ScrollBar {}
    Accessible.role: Accessible.List
    Accessible.name: docState ? docState.displayName : ""
    delegate: Flickable {
        id: lineRow
        required property int index
        width: ListView.view.width
        height: line.implicitHeight
        contentWidth: line.implicitWidth + 2 * Theme.spacingLarge
        flickableDirection: Flickable.HorizontalFlick
        clip: true
        TextEdit {
            id: line
            x: Theme.spacingLarge
            readOnly: true
            selectByMouse: true
            textFormat: TextEdit.PlainText
            text: lines.docState ? lines.docState.lineAt(lineRow.index) : ""
            font.family: "monospace"
            font.pixelSize: 14
            color: Theme.textPrimary
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            ProportionalLineHeight {
                document: line.textDocument
            }
        }
    }
}
