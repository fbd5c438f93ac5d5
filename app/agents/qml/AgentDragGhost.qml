import QtQuick
import Nolu

// The raised copy that follows a drag: the agent's avatar or the
// category's chip.
Item {
    id: ghost
    property var page: null
    readonly property bool isCategory: page !== null && page.ghostIsCategory
    width: isCategory ? chip.width : 64
    height: isCategory ? chip.height : 64

    Rectangle {
        visible: !ghost.isCategory
        anchors.fill: parent
        anchors.margins: -3
        radius: 6
        color: Theme.shadow
        opacity: 0.3
    }
    AppAvatar {
        visible: !ghost.isCategory
        size: 64
        name: ghost.page ? ghost.page.ghostName : ""
        colour: ghost.page ? ghost.page.ghostColour : Theme.accent
        imageUrl: ghost.page ? ghost.page.ghostImage : ""
    }
    Rectangle {
        id: chip
        visible: ghost.isCategory
        height: 28
        width: chipText.implicitWidth + 24
        radius: 14
        color: Theme.surface
        border.width: 1
        border.color: Theme.accent
        Text {
            id: chipText
            textFormat: Text.PlainText
            anchors.centerIn: parent
            text: ghost.page ? ghost.page.ghostName : ""
            color: Theme.textPrimary
            font.pixelSize: Theme.fontBodySmall
            font.weight: Font.DemiBold
        }
    }
}
