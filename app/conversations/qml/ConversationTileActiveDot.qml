import QtQuick
import Nolu

// The green dot of a row (not pinned) whose agent is at work.
Rectangle {
    anchors.verticalCenter: parent.verticalCenter
    width: 8
    height: 8
    radius: 4
    color: Theme.activity
}
