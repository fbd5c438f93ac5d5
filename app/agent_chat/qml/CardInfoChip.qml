import QtQuick
import Nolu

// A fact of a card in a rounded chip: a label, a separator and the value.
Rectangle {
    id: chip
    property string label
    property string separator: ": "
    property string value
    property color tone: Theme.accent
    property real scale: 1.0
    property real maxWidth: 320
    width: Math.min(maxWidth, chipText.implicitWidth + 16)
    height: chipText.implicitHeight + 8
    radius: height / 2
    color: Qt.alpha(tone, 0.10)
    Accessible.role: Accessible.StaticText
    Accessible.name: label + separator + value
    Text {
        id: chipText
        x: 8
        y: 4
        width: chip.width - 16
        text: chip.label + chip.separator + chip.value
        font.pixelSize: 11.5 * chip.scale
        color: Theme.textBody
        elide: Text.ElideRight
        textFormat: Text.PlainText
    }
}
