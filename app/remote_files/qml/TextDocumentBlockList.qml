pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Nolu
import Nolu.Markdown
import Nolu.RemoteFiles

// A markdown document's blocks rendered as message bodies are, made as they
// scroll into view.
ListView {
    id: blockList
    property TextDocumentEditorState docState: null
    property MarkdownViewServices services: null
    objectName: "text_document_blocks"
    clip: true
    activeFocusOnTab: true
    focus: true
    keyNavigationEnabled: true
    topMargin: Theme.spacingMedium
    bottomMargin: Theme.spacingXLarge
    Accessible.role: Accessible.List
    Accessible.name: blockList.docState ? blockList.docState.displayName : ""
    ScrollBar.vertical: ScrollBar {}
    Keys.onPressed: event => {
        if (event.key === Qt.Key_PageDown) { blockList.contentY = Math.min(blockList.contentY + blockList.height * 0.9, Math.max(0, blockList.contentHeight - blockList.height)); event.accepted = true }
        else if (event.key === Qt.Key_PageUp) { blockList.contentY = Math.max(blockList.contentY - blockList.height * 0.9, -blockList.topMargin); event.accepted = true }
    }
    model: TextDocumentBlocks {
        services: blockList.services
        text: blockList.docState ? blockList.docState.text : ""
    }
    delegate: Item {
        id: block
        required property var result
        required property int index
        width: ListView.view.width
        height: body.implicitHeight + Theme.spacingSmall
        ChatMarkdownView {
            id: body
            objectName: "text_document_block_" + block.index
            x: Theme.spacingLarge
            width: Math.min(block.width - 2 * Theme.spacingLarge, 1100)
            services: blockList.services
            result: block.result
            selectable: true
            textColor: Theme.textPrimary
        }
    }
}
