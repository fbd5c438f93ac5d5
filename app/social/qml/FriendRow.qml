pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Nolu

// One friend of the contacts tab: avatar, name and "@" + username, a button
// that starts a new chat and the friend's menu (delete, block). A click or
// Enter opens the profile; a right-click, the Menu key or Shift+F10 the menu.
Rectangle {
    id: row
    objectName: "friendRow"

    required property int index
    required property string userId
    required property string name
    required property string subtitle
    required property string avatarUrl
    required property color colour

    property bool current: false
    property bool listFocused: false
    property bool showDivider: true
    signal openRequested()
    signal newSessionRequested()
    signal menuRequested(point at, Item anchorItem)

    implicitHeight: 64
    color: hover.hovered || tap.pressed ? Theme.surfaceMuted : Theme.surface

    Accessible.role: Accessible.ListItem
    Accessible.name: row.name !== "" ? row.name : row.subtitle
    Accessible.description: row.subtitle
    Accessible.selectable: true
    Accessible.selected: row.current
    Accessible.onPressAction: row.openRequested()

    HoverHandler { id: hover }
    TapHandler {
        id: tap
        gesturePolicy: TapHandler.ReleaseWithinBounds
        onTapped: row.openRequested()
        onLongPressed: row.menuRequested(row.mapToItem(null, row.width - 40, row.height / 2), menuButton)
    }
    TapHandler {
        acceptedButtons: Qt.RightButton
        gesturePolicy: TapHandler.ReleaseWithinBounds
        onTapped: (eventPoint, button) => row.menuRequested(eventPoint.scenePosition, null)
    }

    Rectangle {
        anchors.fill: parent
        anchors.margins: 2
        radius: Theme.radiusSmall
        color: Theme.transparent
        border.width: 2
        border.color: Theme.accent
        visible: row.current && row.listFocused
    }

    AppAvatar {
        id: avatar
        x: Theme.spacingLarge
        anchors.verticalCenter: parent.verticalCenter
        size: 44
        name: row.name
        colour: row.colour
        imageUrl: row.avatarUrl
        Accessible.ignored: true
    }

    Column {
        anchors.left: avatar.right
        anchors.leftMargin: Theme.spacingMedium
        anchors.right: actions.left
        anchors.rightMargin: Theme.spacingSmall
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        Text {
            objectName: "friendRowName"
            width: parent.width
            text: row.name
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: Theme.textPrimary
            font.pixelSize: Theme.fontBodyLarge
            font.weight: Font.DemiBold
            Accessible.ignored: true
        }
        Text {
            width: parent.width
            text: row.subtitle
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: Theme.textSecondary
            font.pixelSize: Theme.fontBodySmall
            Accessible.ignored: true
        }
    }

    Row {
        id: actions
        anchors.right: parent.right
        anchors.rightMargin: Theme.spacingSmall
        anchors.verticalCenter: parent.verticalCenter
        spacing: 0
        RowIconButton {
            objectName: "friendRowNewSession"
            iconAsset: "assets/icons/chat.svg"
            label: I18n.t("contacts_new_session")
            onActivated: row.newSessionRequested()
        }
        RowIconButton {
            id: menuButton
            objectName: "friendRowMenu"
            iconAsset: "assets/icons/more.svg"
            label: I18n.t("contacts_friend_actions")
            onActivated: row.menuRequested(menuButton.mapToItem(null, 0, menuButton.height), menuButton)
        }
    }

    Rectangle {
        visible: row.showDivider
        anchors.bottom: parent.bottom
        x: avatar.x + avatar.width + Theme.spacingMedium
        width: parent.width - x
        height: 1
        color: Theme.divider
    }
}
