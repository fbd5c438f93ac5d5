import QtQuick
import Nolu

// A status pill at the end of a card's head.
Rectangle {
    id: chip
    property string text
    property color tone: Theme.accent
    property real scale: 1.0
    visible: text !== ""
    width: label.implicitWidth + 14
    height: label.implicitHeight + 4
    radius: height / 2
    color: Qt.alpha(tone, 0.14)
    Accessible.role: Accessible.StaticText
    Accessible.name: text
    Text {
        id: label
        anchors.centerIn: parent
        text: chip.text
        font.pixelSize: 11 * chip.scale
        font.weight: Font.DemiBold
        color: Theme.toneInk(chip.tone, Theme.pageBackground)
        textFormat: Text.PlainText
    }
}
