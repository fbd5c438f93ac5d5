import QtQuick
import Nolu
import Nolu.Chat

// A stream's text as it grows, in its bubble: plain, not selectable. Its
// own height: a bound height re-lays the growing text out inside its own
// layout.
Text {
    objectName: "chatStreamingText"
    required property ChatMarkdownMessage host
    width: parent.width
    text: host.bodyState.plainText
    wrapMode: Text.Wrap
    // The settled body's type: no jump when the stream ends.
    font.pixelSize: host.bodyPixelSize
    lineHeight: 1.42
    color: Theme.textPrimary
    textFormat: Text.PlainText
}
