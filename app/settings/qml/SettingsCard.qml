import QtQuick
import Nolu
import Nolu.Settings

// A settings card: rounded, on the surface colour, its rows one under the
// other (rows draw their own dividers). The rows find the card's corners
// and edge through their parent, SettingsCardRows, and keep their highlight
// inside them.
Rectangle {
    id: card
    default property alias rows: column.data
    width: parent ? parent.width : implicitWidth
    height: column.height
    radius: Theme.radiusCard
    color: Theme.surface
    border.color: Theme.border
    clip: true

    SettingsCardRows {
        id: column
        width: card.width
        cornerRadius: card.radius
        edgeWidth: card.border.width
    }
}
