import QtQuick
import Nolu

// Plain message text the user can select and copy.
TextEdit {
    id: content

    property real textScale: 1.0
    property bool selectable: true
    signal selectionCleared

    readOnly: true
    selectByMouse: content.selectable
    wrapMode: TextEdit.Wrap
    textFormat: TextEdit.PlainText
    font.pixelSize: Math.round(14 * content.textScale)
    color: Theme.textBody
    Accessible.role: Accessible.StaticText
    Accessible.name: content.text
    onSelectedTextChanged: if (content.selectedText.length === 0) content.selectionCleared()
}
