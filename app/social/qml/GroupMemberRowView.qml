import QtQuick
import QtQuick.Controls
import Nolu

// One member of the members sheet: avatar, name, what they are (agent or
// "@" username, receive mode, speaking badge) and, when I may act on them,
// the button of their menu. A right-click or a long press opens the menu too.
Rectangle {
    id: row
    objectName: "groupMemberRow"

    required property int index
    required property string memberId
    required property int memberType
    required property string name
    required property string subtitle
    required property string avatarUrl
    required property var actions

    property bool current: false
    property bool listFocused: false
    signal menuRequested(point at)

    implicitHeight: 56
    color: hover.hovered ? Theme.surfaceMuted : Theme.transparent
    radius: Theme.radiusSmall

    Accessible.role: Accessible.ListItem
    Accessible.name: row.name
    Accessible.description: row.subtitle
    Accessible.selectable: true
    Accessible.selected: row.current

    HoverHandler { id: hover }
    TapHandler {
        acceptedButtons: Qt.RightButton
        gesturePolicy: TapHandler.ReleaseWithinBounds
        onTapped: (eventPoint, button) => row.menuRequested(eventPoint.scenePosition)
    }
    TapHandler {
        gesturePolicy: TapHandler.ReleaseWithinBounds
        onLongPressed: row.menuRequested(row.mapToItem(null, row.width - 48, row.height / 2))
    }

    Rectangle {
        anchors.fill: parent
        radius: Theme.radiusSmall
        color: Theme.transparent
        border.width: 2
        border.color: Theme.accent
        visible: row.current && row.listFocused
    }

    AppAvatar {
        id: avatar
        x: Theme.spacingSmall
        anchors.verticalCenter: parent.verticalCenter
        size: 40
        name: row.name
        colour: CoreViews.paletteColorFor(row.memberId)
        imageUrl: row.avatarUrl
        Accessible.ignored: true
    }

    Column {
        anchors.left: avatar.right
        anchors.leftMargin: Theme.spacingMedium
        anchors.right: menuButton.visible ? menuButton.left : parent.right
        anchors.rightMargin: Theme.spacingSmall
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        Text {
            objectName: "groupMemberName"
            width: parent.width
            text: row.name
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: Theme.textPrimary
            font.pixelSize: Theme.fontBodyLarge
            Accessible.ignored: true
        }
        Text {
            objectName: "groupMemberSubtitle"
            width: parent.width
            text: row.subtitle
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: Theme.textSecondary
            font.pixelSize: Theme.fontBodySmall
            Accessible.ignored: true
        }
    }

    RowIconButton {
        id: menuButton
        objectName: "groupMemberMenuButton"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        visible: row.actions.length > 0
        iconAsset: "assets/icons/more.svg"
        label: I18n.t("chat_member_actions")
        focusPolicy: Qt.NoFocus
        onActivated: row.menuRequested(menuButton.mapToItem(null, 0, menuButton.height))
    }
}
