import QtQuick
import Nolu

// A bold section title of the audit page.
Text {
    leftPadding: Theme.pagePadding
    rightPadding: Theme.pagePadding
    topPadding: Theme.spacingLarge
    bottomPadding: Theme.spacingSmall
    textFormat: Text.PlainText
    elide: Text.ElideRight
    color: Theme.textPrimary
    font.pixelSize: Theme.fontTitleSmall
    font.weight: Font.Bold
    Accessible.role: Accessible.Heading
    Accessible.name: text
}
