import QtQuick
import Nolu

// A stream's text as it grows: plain, not selectable. Its own height: a
// bound height re-lays the growing text out inside its own layout.
Text {
    objectName: "chatStreamingText"
    property real textScale: 1.0
    wrapMode: Text.Wrap
    font.pixelSize: 14 * textScale
    lineHeight: 1.42
    color: Theme.textPrimary
    textFormat: Text.PlainText
}
