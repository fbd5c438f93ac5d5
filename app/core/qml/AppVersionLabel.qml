import QtQuick
import Nolu

// The app's version and build number; callers set the font and colour.
Text {
    text: AppVersionText.text
    textFormat: Text.PlainText
    color: Theme.textSecondary
    font.pixelSize: Theme.fontBodySmall
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
