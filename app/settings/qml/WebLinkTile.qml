import QtQuick
import QtQuick.Layouts
import Nolu
import Nolu.Settings

// A link card of the about and help pages: title (15, bold), subtitle (13)
// and an external-link mark; it opens the service's web page.
Rectangle {
    id: tile
    property string titleKey: ""
    property string subtitleKey: ""
    signal activated()
    width: parent ? parent.width : implicitWidth
    height: layout.implicitHeight + 32
    radius: Theme.radiusCard
    color: mouse.pressed ? Theme.surfaceMuted : Theme.surface
    border.color: Theme.border
    activeFocusOnTab: true
    Accessible.role: Accessible.Link
    Accessible.name: I18n.t(titleKey)
    Accessible.description: I18n.t(subtitleKey)
    Accessible.onPressAction: tile.activated()
    Keys.onReturnPressed: tile.activated()
    Keys.onEnterPressed: tile.activated()
    Keys.onSpacePressed: tile.activated()
    MouseArea {
        id: mouse
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: tile.activated()
    }
    RowLayout {
        id: layout
        x: 16
        y: 16
        width: tile.width - 32
        spacing: Theme.spacingMedium
        Column {
            Layout.fillWidth: true
            spacing: 4
            Text {
                width: parent.width
                text: I18n.t(tile.titleKey)
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.textPrimary
                font.pixelSize: 15
                font.weight: Font.Bold
                Accessible.ignored: true
            }
            Text {
                width: parent.width
                text: I18n.t(tile.subtitleKey)
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.textSecondary
                font.pixelSize: 13
                Accessible.ignored: true
            }
        }
        TintedSvgIcon {
            width: 18
            height: 18
            asset: "assets/icons/open_link.svg"
            color: Theme.textSecondary
        }
    }
    FocusRing { radius: Theme.radiusCard }
}
