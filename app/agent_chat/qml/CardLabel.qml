import QtQuick
import Nolu

// A text of a card: plain (agents write it), wrapped to its column, every
// size times the chat's text scale.
Text {
    property real scale: 1.0
    property real size: 13
    width: parent ? parent.width : implicitWidth
    font.pixelSize: size * scale
    color: Theme.textPrimary
    wrapMode: Text.Wrap
    textFormat: Text.PlainText
    visible: text !== ""
}
