import QtQuick
import Nolu

// A section title of the gateway's settings.
Text {
    textFormat: Text.PlainText
    elide: Text.ElideRight
    color: Theme.textPrimary
    font.pixelSize: 15
    font.weight: Font.DemiBold
    Accessible.role: Accessible.Heading
    Accessible.name: text
}
