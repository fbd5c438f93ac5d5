import QtQuick
import Nolu

// The agent's picture over its tile's initials (the avatar is centred
// over the tile's name).
AppNetworkImage {
    x: parent ? (parent.width - width) / 2 : 0
    width: 64
    height: 64
}
