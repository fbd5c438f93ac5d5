import QtQuick
import QtQuick.Controls

ApplicationWindow {
    id: window
    title: "nolu"
    width: 1280
    height: 720
    visible: false

    Label {
        anchors.centerIn: parent
        text: "nolu"
        font.pixelSize: 32
    }
}
