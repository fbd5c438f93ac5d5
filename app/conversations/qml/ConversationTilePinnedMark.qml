pragma ComponentBehavior: Bound
import QtQuick
import Nolu
import Nolu.Conversations

// A pinned row's pin, green while an agent works in it; 6 clear on its right
// (the title row's spacing and 2 of its own).
Item {
    id: mark
    required property ConversationTile host
    anchors.verticalCenter: parent.verticalCenter
    width: pin.width + 2
    height: pin.height
    TintedSvgIcon {
        id: pin
        objectName: "tilePinnedMark"
        width: 14
        height: 14
        asset: "assets/icons/pin.svg"
        color: mark.host.isActive ? Theme.agentBusy : Theme.textSecondary
    }
}
