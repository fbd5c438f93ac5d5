pragma ComponentBehavior: Bound
import QtQuick
import Nolu
import Nolu.Conversations

// A pinned row's pin, green while an agent works in it.
TintedSvgIcon {
    id: pin
    required property ConversationTile host
    objectName: "tilePinnedMark"
    anchors.verticalCenter: parent.verticalCenter
    width: 14
    height: 14
    asset: "assets/icons/pin.svg"
    color: pin.host.isActive ? Theme.activity : Theme.textSecondary
}
