import QtQuick
import QtQuick.Layouts
import Nolu
import Nolu.Settings

// A link of the privacy page: the title in semi-bold over its subtitle and
// an open-link mark at the end; it opens a web page.
Item {
    id: tile
    property string titleKey: ""
    property string subtitleKey: ""
    signal activated()
    width: parent ? parent.width : implicitWidth
    implicitHeight: layout.implicitHeight + 16
    activeFocusOnTab: true
    Accessible.role: Accessible.Link
    Accessible.name: I18n.t(titleKey)
    Accessible.description: I18n.t(subtitleKey)
    Accessible.onPressAction: tile.activated()
    Keys.onReturnPressed: tile.activated()
    Keys.onEnterPressed: tile.activated()
    Keys.onSpacePressed: tile.activated()
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: tile.activated()
    }
    RowLayout {
        id: layout
        width: parent.width
        anchors.verticalCenter: parent.verticalCenter
        spacing: Theme.spacingSmall
        Column {
            Layout.fillWidth: true
            spacing: 2
            Text {
                width: parent.width
                text: I18n.t(tile.titleKey)
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.textPrimary
                font.pixelSize: Theme.fontBodyLarge
                font.weight: Font.DemiBold
                Accessible.ignored: true
            }
            Text {
                width: parent.width
                text: I18n.t(tile.subtitleKey)
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.textSecondary
                font.pixelSize: Theme.fontBodySmall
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
    FocusRing {}
}
