import QtQuick
import Nolu

// The centred text of a gateway list or tab with nothing to show.
Text {
    topPadding: 32
    bottomPadding: 32
    horizontalAlignment: Text.AlignHCenter
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    color: Theme.textSecondary
    font.pixelSize: 14
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
