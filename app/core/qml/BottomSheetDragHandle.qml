import QtQuick
import Nolu

// The common drag handle of bottom sheets: a 36 x 4 rounded bar in a faint
// outline colour with 12 px below it. On a desktop-wide window, where sheets
// are dialogs, there is none.
Item {
    visible: Window.width < Theme.desktopFormMinWidth
    implicitWidth: 36
    implicitHeight: 16
    Rectangle {
        anchors.horizontalCenter: parent.horizontalCenter
        width: 36
        height: 4
        radius: Theme.radiusTiny
        color: Theme.textPrimary
        opacity: 0.25
    }
}
