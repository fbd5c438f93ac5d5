import QtQuick
import Nolu

// The square tile at the head of a card: its glyph on the card's colour.
Rectangle {
    property string asset
    property color tone: Theme.accent
    property real scale: 1.0
    width: 32 * scale
    height: width
    radius: Theme.radiusSmall
    color: Qt.alpha(tone, 0.14)
    TintedSvgIcon {
        anchors.centerIn: parent
        width: 18 * parent.scale
        height: width
        asset: parent.asset
        color: Theme.toneInk(parent.tone, Theme.pageBackground)
    }
}
