import QtQuick
import Nolu

// The agent's picture over its tile's initials.
AppNetworkImage {
    width: 64
    height: 64
}
