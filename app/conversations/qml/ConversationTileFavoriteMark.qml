import QtQuick
import Nolu

// A favourite row's star.
TintedSvgIcon {
    objectName: "tileFavoriteMark"
    anchors.verticalCenter: parent.verticalCenter
    width: 14
    height: 14
    asset: "assets/icons/star.svg"
    color: Theme.favorite
}
