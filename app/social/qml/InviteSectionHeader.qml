import QtQuick
import Nolu

// A section's heading in the invite list. Made from its own file (the list's
// section delegate): a bound inline one cannot be made by the list under
// Qt 6.4.
Text {
    required property string section
    width: parent ? parent.width : 0
    topPadding: Theme.spacingSmall
    bottomPadding: 4
    text: section
    textFormat: Text.PlainText
    color: Theme.accent
    font.pixelSize: 12
    font.weight: Font.DemiBold
    Accessible.role: Accessible.Heading
    Accessible.name: text
}
