import QtQuick
import Nolu

// Stands in for a system tab panel until it is written: its title, dimmed.
Item {
    id: panel
    property string titleKey: ""
    Text {
        anchors.centerIn: parent
        text: I18n.t(panel.titleKey)
        textFormat: Text.PlainText
        color: Theme.textPrimary
        opacity: 0.55
        font.pixelSize: Theme.fontTitleLarge
        font.weight: Font.DemiBold
    }
}
