import QtQuick
import Nolu.Markdown
import Nolu.Chat

// A settled text shown as it is (not markdown) in its bubble, selectable.
// Kept once made: a reused row may show a plain text again.
ChatSelectableContent {
    required property ChatMarkdownMessage host
    objectName: "chatPlainText"
    services: host.ctrl ? host.ctrl.markdownViews : null
    readonly property bool shown: host.plainShown
    visible: shown
    width: parent.width
    height: shown ? implicitHeight : 0
    text: shown ? host.bodyState.plainText : ""
    textScale: host.textScale
    selectable: host.bodyState.selectionEnabled
    activeFocusOnTab: host.keyboardReachable && hasFocusStops
    onSelectionCleared: host.bodyState.endSelectionMode()
}
