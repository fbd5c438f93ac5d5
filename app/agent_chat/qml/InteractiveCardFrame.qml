import QtQuick
import Nolu

// The banner of an interactive card: its answer on the way (pending), or
// the agent's verdict on it, in the tone's colour.
Rectangle {
    id: banner
    property string title
    property string detail
    property color tone: Theme.accent
    property real scale: 1.0
    width: parent ? parent.width : implicitWidth
    implicitHeight: column.implicitHeight + 16
    height: implicitHeight
    radius: Theme.radiusSmall
    color: Qt.alpha(tone, 0.10)
    border.width: 1
    border.color: Qt.alpha(tone, 0.30)
    Accessible.role: Accessible.StaticText
    Accessible.name: detail !== "" ? title + ". " + detail : title
    Column {
        id: column
        x: 8
        y: 8
        width: banner.width - 16
        spacing: 4
        CardLabel {
            text: banner.title
            scale: banner.scale
            color: Theme.toneInk(banner.tone, Theme.pageBackground)
            font.weight: Font.DemiBold
        }
        CardLabel {
            text: banner.detail
            scale: banner.scale
            size: 12
            color: Theme.textBody
        }
    }
}
