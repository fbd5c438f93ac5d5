import QtQuick
import QtQuick.Controls.Material

// The filled main button of the sign-in pages; a small ring replaces the
// label while busy.
Button {
    id: button
    property bool busy: false
    implicitHeight: 48
    highlighted: true
    Material.accent: "#E63946"
    font.pixelSize: 15
    Accessible.name: text
    Keys.onReturnPressed: button.clicked()
    Keys.onEnterPressed: button.clicked()
    background: Rectangle {
        implicitHeight: 48
        radius: 10
        color: !button.enabled ? "#F3B7BC" : (button.down ? "#C92F3B" : "#E63946")
    }
    contentItem: Label {
        text: button.busy ? "" : button.text
        color: "#FFFFFF"
        font: button.font
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        BusyIndicator {
            anchors.centerIn: parent
            width: 24
            height: 24
            visible: button.busy
            running: button.busy
            Material.accent: "#FFFFFF"
        }
    }
}
