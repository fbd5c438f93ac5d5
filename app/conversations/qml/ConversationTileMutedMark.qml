import QtQuick
import Nolu

// A muted row's struck bell.
TintedSvgIcon {
    objectName: "tileMutedMark"
    anchors.verticalCenter: parent.verticalCenter
    width: 14
    height: 14
    asset: "assets/icons/muted.svg"
    color: Theme.textSecondary
}
