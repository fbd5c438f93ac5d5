import QtQuick
import Nolu
import Nolu.Settings

// A card with a bold title over its children, 16 inside on every side.
Rectangle {
    id: card
    property string title: ""
    default property alias children_: body.data
    width: parent ? parent.width : implicitWidth
    height: column.height + 32
    radius: 16
    color: Theme.surface
    border.color: Theme.border

    Column {
        id: column
        x: 16
        y: 16
        width: card.width - 32
        spacing: 12
        Text {
            width: parent.width
            text: card.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.textPrimary
            font.pixelSize: 15
            font.weight: Font.Bold
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Column {
            id: body
            width: parent.width
            spacing: Theme.spacingSmall
        }
    }
}
