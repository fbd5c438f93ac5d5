import QtQuick
import Nolu
import Nolu.Markdown

// A text the user can select and copy, drawn like a message body: one
// selection, the copy and select-all menu, Ctrl+A and Ctrl+C. The owner hears
// once when a selection the user made is cleared.
ChatMarkdownView {
    id: content

    textColor: Theme.textBody
}
