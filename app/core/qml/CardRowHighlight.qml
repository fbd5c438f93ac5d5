import QtQuick
import Nolu

// The pressed or hovered fill of a row in a rounded card: inside the card's
// edge, with the card's rounded corners at the ends where the row ends the
// card (the other ends square).
Item {
    id: highlight
    objectName: "cardRowHighlight"
    // The card's corner radius and border width.
    property real cardRadius: 0
    property real cardEdge: 0
    property bool roundTop: false
    property bool roundBottom: false
    property color color: Theme.surfaceMuted
    readonly property real radius: Math.max(0, cardRadius - cardEdge)

    anchors.fill: parent
    anchors.leftMargin: cardEdge
    anchors.rightMargin: cardEdge
    anchors.topMargin: roundTop ? cardEdge : 0
    anchors.bottomMargin: roundBottom ? cardEdge : 0
    // One rounded end: the other end's corners are cut off square.
    clip: roundTop !== roundBottom

    Rectangle {
        anchors.fill: parent
        anchors.topMargin: highlight.roundBottom && !highlight.roundTop ? -radius : 0
        anchors.bottomMargin: highlight.roundTop && !highlight.roundBottom ? -radius : 0
        radius: highlight.roundTop || highlight.roundBottom ? highlight.radius : 0
        color: highlight.color
    }
}
