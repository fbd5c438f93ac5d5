import QtQuick
import Nolu

// A titled, rounded card of the report form; its children go under the
// title.
Rectangle {
    id: card
    property string title: ""
    default property alias content: body.data
    implicitHeight: body.implicitHeight + heading.implicitHeight + 3 * Theme.spacingMedium
    radius: Theme.radiusCard
    color: Theme.surface
    border.color: Theme.border
    Text {
        id: heading
        x: Theme.spacingMedium
        y: Theme.spacingMedium
        width: card.width - 2 * Theme.spacingMedium
        text: card.title
        textFormat: Text.PlainText
        font.pixelSize: Theme.fontTitleSmall
        font.weight: Font.Bold
        color: Theme.textPrimary
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    Column {
        id: body
        x: Theme.spacingMedium
        y: heading.y + heading.implicitHeight + Theme.spacingMedium
        width: card.width - 2 * Theme.spacingMedium
        spacing: Theme.spacingSmall
    }
}
