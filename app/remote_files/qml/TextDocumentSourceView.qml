import QtQuick
import QtQuick.Controls
import Nolu
import Nolu.RemoteFiles

// The source of a document laid out whole: one selectable text, monospace,
// not wrapped, lines spaced at half again their height, scrolled across
// inside a view scrolled down, and coloured by the code highlighter as it
// comes into view. A copy gives the document's own text, line breaks and
// all; the mouse or Shift and the arrows select, Ctrl+A selects all.
FocusScope {
    id: view
    objectName: "text_document_source_view"
    property TextDocumentEditorState docState: null
    readonly property real pageStep: Math.max(down.height - 3 * source.lineHeight, source.lineHeight)
    onDocStateChanged: if (docState && visible) source.forceActiveFocus()

    Accessible.role: Accessible.Pane
    Accessible.name: docState ? docState.displayName : ""

    // Keeps a rectangle of the text (its caret's) in view, both ways.
    function keepInView(r) {
        const top = source.y + r.y
        if (top < down.contentY)
            down.contentY = top
        else if (top + r.height > down.contentY + down.height)
            down.contentY = Math.min(top + r.height - down.height, Math.max(0, down.contentHeight - down.height))
        const left = source.x + r.x
        if (left - Theme.spacingLarge < across.contentX)
            across.contentX = Math.max(0, left - Theme.spacingLarge)
        else if (left + r.width + Theme.spacingLarge > across.contentX + across.width)
            across.contentX = Math.min(left + r.width + Theme.spacingLarge - across.width,
                                       Math.max(0, across.contentWidth - across.width))
    }
    function scrollBy(dy) {
        down.contentY = Math.max(0, Math.min(down.contentY + dy, down.contentHeight - down.height))
    }
    function revealShown() {
        highlighter.reveal(source.positionAt(0, down.contentY - source.y),
                           source.positionAt(0, down.contentY + down.height - source.y))
    }

    Flickable {
        id: down
        objectName: "text_document_source_down"
        anchors.fill: parent
        clip: true
        contentWidth: width
        contentHeight: across.height
        flickableDirection: Flickable.VerticalFlick
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        onContentYChanged: view.revealShown()
        onHeightChanged: view.revealShown()

        Flickable {
            id: across
            objectName: "text_document_source_across"
            width: down.width
            height: source.height + Theme.spacingMedium + Theme.spacingXLarge
            contentWidth: Math.max(width, source.width + 2 * Theme.spacingLarge)
            contentHeight: height
            flickableDirection: Flickable.HorizontalFlick
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.horizontal: acrossBar

            TextEdit {
                id: source
                objectName: "text_document_source"
                readonly property real lineHeight: font.pixelSize * 1.5
                x: Theme.spacingLarge
                y: Theme.spacingMedium
                focus: true
                activeFocusOnTab: true
                readOnly: true
                selectByMouse: true
                selectByKeyboard: true
                // The caret shows where Shift and an arrow select from.
                cursorVisible: activeFocus && KeyboardFocus.ringsShown
                textFormat: TextEdit.PlainText
                text: view.docState ? view.docState.editorText : ""
                wrapMode: TextEdit.NoWrap
                font.family: "monospace"
                font.pixelSize: 14
                color: Theme.textPrimary
                selectionColor: Qt.alpha(Theme.accent, 0.3)
                selectedTextColor: Theme.textPrimary
                Accessible.role: Accessible.EditableText
                Accessible.readOnly: true
                Accessible.name: view.docState ? view.docState.displayName : ""
                onTextChanged: {
                    highlighter.textReplaced()
                    view.revealShown()
                }
                onCursorRectangleChanged: if (activeFocus) view.keepInView(cursorRectangle)
                Keys.onPressed: event => {
                    if (event.matches(StandardKey.Copy)) {
                        if (view.docState) view.docState.copyRange(selectionStart, selectionEnd)
                    } else if (event.key === Qt.Key_PageDown) {
                        view.scrollBy(view.pageStep)
                    } else if (event.key === Qt.Key_PageUp) {
                        view.scrollBy(-view.pageStep)
                    } else {
                        return
                    }
                    event.accepted = true
                }

                ProportionalLineHeight {
                    document: source.textDocument
                }
                TextDocumentSourceHighlighter {
                    id: highlighter
                    document: source.textDocument
                    language: view.docState ? view.docState.language : ""
                }
            }
        }
    }
    ScrollBar {
        id: acrossBar
        objectName: "text_document_source_across_bar"
        orientation: Qt.Horizontal
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        policy: across.contentWidth > across.width ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff
    }
    FocusRing {
        anchors.margins: 2
        radius: Theme.radiusSmall
        focused: source.activeFocus
    }
}
