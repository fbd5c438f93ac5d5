import QtQuick
import Nolu

// A small chip: semi-bold text in its colour on a 12 % tint of it.
Rectangle {
    id: chip
    property alias text: label.text
    property color tint: Theme.accent
    implicitWidth: label.implicitWidth + 12
    implicitHeight: label.implicitHeight + 4
    radius: height / 2
    color: Qt.alpha(tint, 0.12)
    Accessible.role: Accessible.StaticText
    Accessible.name: label.text
    Text {
        id: label
        anchors.centerIn: parent
        textFormat: Text.PlainText
        color: chip.tint
        font.pixelSize: 11
        font.weight: Font.DemiBold
        Accessible.ignored: true
    }
}
