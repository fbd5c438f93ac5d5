pragma ComponentBehavior: Bound
import QtQuick
import Nolu

// An avatar's picture (AppAvatar), filling it.
AppNetworkImage {
    id: picture
    required property AppAvatar host
    anchors.fill: parent
    url: picture.host.imageUrl
}
