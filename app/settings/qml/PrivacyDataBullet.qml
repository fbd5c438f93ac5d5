import QtQuick
import Nolu
import Nolu.Settings

// One line of the privacy page's data summary: a dot in the accent colour
// lined up with the first line, then the text at 13 px.
Item {
    id: bullet
    property string textKey: ""
    width: parent ? parent.width : implicitWidth
    height: label.implicitHeight + 10
    Accessible.role: Accessible.StaticText
    Accessible.name: label.text
    Rectangle {
        y: 6
        width: 6
        height: 6
        radius: 3
        color: Theme.accent
    }
    Text {
        id: label
        x: 16
        width: bullet.width - 16
        text: I18n.t(bullet.textKey)
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.textBody
        font.pixelSize: 13
        Accessible.ignored: true
    }
}
