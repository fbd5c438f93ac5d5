import QtQuick
import Nolu
import Nolu.Chat

// A stream's text as it grows, in its bubble: plain, not selectable. Its
// own height: a bound height re-lays the growing text out inside its own
// layout.
Text {
    objectName: "chatStreamingText"
    required property ChatMarkdownMessage host
    readonly property real textScale: host.textScale
    width: parent.width
    text: host.bodyState.plainText
    wrapMode: Text.Wrap
    font.pixelSize: 14 * textScale
    lineHeight: 1.42
    color: Theme.textPrimary
    textFormat: Text.PlainText
}
