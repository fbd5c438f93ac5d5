import QtQuick
import Nolu

// A small rounded chip of the agent sheet's header, with an optional dot.
Rectangle {
    id: chip
    property string text: ""
    property color dot: Theme.transparent
    property color textColour: Theme.textSecondary
    visible: text !== ""
    height: 26
    width: row.implicitWidth + 16
    radius: 13
    color: Theme.surfaceMuted
    Accessible.role: Accessible.StaticText
    Accessible.name: text
    Row {
        id: row
        x: 8
        height: parent.height
        spacing: 5
        Rectangle {
            visible: chip.dot.a > 0
            width: 8
            height: 8
            radius: 4
            anchors.verticalCenter: parent.verticalCenter
            color: chip.dot
        }
        Text {
            textFormat: Text.PlainText
            Accessible.ignored: true
            anchors.verticalCenter: parent.verticalCenter
            text: chip.text
            color: chip.textColour
            font.pixelSize: Theme.fontBodySmall
        }
    }
}
