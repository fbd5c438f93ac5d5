import QtQuick
import Nolu

// The bold title of a section of an agent page.
Text {
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    topPadding: Theme.spacingSmall
    color: Theme.textPrimary
    font.pixelSize: Theme.fontTitleSmall
    font.weight: Font.Bold
    Accessible.role: Accessible.Heading
    Accessible.name: text
}
