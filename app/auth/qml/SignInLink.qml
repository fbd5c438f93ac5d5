import QtQuick
import QtQuick.Controls.Material
import Nolu

// A text link of the sign-in pages.
Label {
    id: link
    textFormat: Text.PlainText
    signal clicked()
    font.pixelSize: Theme.fontBodyMedium
    color: enabled ? Theme.accent : Theme.textDisabled
    MouseArea {
        anchors.fill: parent
        enabled: link.enabled
        cursorShape: Qt.PointingHandCursor
        onClicked: link.clicked()
    }
}
