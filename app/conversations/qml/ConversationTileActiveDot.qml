import QtQuick
import Nolu

// The green dot of a row (not pinned) whose agent is at work; 6 clear on its
// right (the title row's spacing and 2 of its own).
Item {
    anchors.verticalCenter: parent.verticalCenter
    width: dot.width + 2
    height: dot.height
    Rectangle {
        id: dot
        objectName: "tileActiveDot"
        width: 8
        height: 8
        radius: 4
        color: Theme.agentBusy
    }
}
