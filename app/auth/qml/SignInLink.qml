import QtQuick
import QtQuick.Controls.Material

// A text link of the sign-in pages.
Label {
    id: link
    signal clicked()
    font.pixelSize: 13
    color: enabled ? "#E63946" : "#C9CDD2"
    MouseArea {
        anchors.fill: parent
        enabled: link.enabled
        cursorShape: Qt.PointingHandCursor
        onClicked: link.clicked()
    }
}
