import QtQuick
import Nolu
import Nolu.Settings

// A small text in its colour on a pale tint of it.
Rectangle {
    id: badge
    property string text: ""
    property color tone: Theme.success
    implicitWidth: label.implicitWidth + 12
    implicitHeight: label.implicitHeight + 4
    radius: height / 2
    color: SettingsViews.withAlpha(tone, 0.12)
    Accessible.role: Accessible.StaticText
    Accessible.name: text
    Text {
        id: label
        anchors.centerIn: parent
        text: badge.text
        textFormat: Text.PlainText
        color: badge.tone
        font.pixelSize: Theme.fontLabelSmall
        font.weight: Font.DemiBold
        Accessible.ignored: true
    }
}
