import QtQuick
import Nolu

// A rounded card of the setup pages; its content stacks in a padded column.
Rectangle {
    id: card
    default property alias content: body.data
    property color tint: Theme.outline
    readonly property real innerWidth: body.width
    implicitHeight: body.height + 2 * Theme.spacingLarge
    radius: 16
    color: Theme.surface
    border.color: card.tint
    Column {
        id: body
        x: Theme.spacingLarge
        y: Theme.spacingLarge
        width: card.width - 2 * Theme.spacingLarge
        spacing: Theme.spacingMedium
    }
}
