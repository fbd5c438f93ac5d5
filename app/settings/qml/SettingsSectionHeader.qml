import QtQuick
import Nolu
import Nolu.Settings

// The small heading above a settings card.
Text {
    id: header
    width: parent ? parent.width : implicitWidth
    leftPadding: Theme.spacingXSmall
    topPadding: Theme.spacingMedium
    bottomPadding: Theme.spacingTiny
    textFormat: Text.PlainText
    elide: Text.ElideRight
    color: Theme.textSecondary
    font.pixelSize: Theme.fontBodySmall
    font.weight: Font.DemiBold
    Accessible.role: Accessible.Heading
    Accessible.name: text
}
