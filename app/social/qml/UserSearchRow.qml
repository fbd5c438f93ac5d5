pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Nolu

// One user a search found: avatar, name, "@" + username, and what can be
// done: a grey chip when already a friend, a chip once a request went out,
// else the button that sends one.
Rectangle {
    id: row
    objectName: "userSearchRow"

    required property int index
    required property string userId
    required property string name
    required property string subtitle
    required property string avatarUrl
    required property color colour
    required property string rowState
    property string sendLabel: I18n.t("contacts_add_friend")
    property bool requestedInGreen: false
    property bool showDivider: true
    property real avatarSize: 44
    // The row the keyboard is on, while its list has the focus.
    property bool current: false
    property bool listFocused: false
    signal sendRequested()

    // What Return or Space does on the row the keyboard is on.
    function activate() {
        if (row.rowState === "add")
            row.sendRequested()
    }

    implicitHeight: 64
    color: Theme.transparent
    Accessible.role: Accessible.ListItem
    Accessible.name: row.name !== "" ? row.name : row.subtitle
    Accessible.description: row.subtitle
    Accessible.selectable: true
    Accessible.selected: row.current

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
        size: row.avatarSize
        name: row.name
        colour: row.colour
        imageUrl: row.avatarUrl
        Accessible.ignored: true
    }
    Column {
        anchors.left: avatar.right
        anchors.leftMargin: Theme.spacingMedium
        anchors.right: trailing.left
        anchors.rightMargin: Theme.spacingSmall
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        Text {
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
    Item {
        id: trailing
        anchors.right: parent.right
        anchors.rightMargin: Theme.spacingLarge
        anchors.verticalCenter: parent.verticalCenter
        width: row.rowState === "add" ? sendButton.implicitWidth : chip.width
        height: 36
        Rectangle {
            id: chip
            objectName: "userSearchChip"
            visible: row.rowState !== "add"
            anchors.verticalCenter: parent.verticalCenter
            height: 26
            width: chipText.implicitWidth + 20
            radius: height / 2
            color: row.rowState === "requested" && row.requestedInGreen ? Qt.alpha(Theme.success, 0.14)
                                                                        : Theme.surfaceMuted
            Text {
                id: chipText
                anchors.centerIn: parent
                text: row.rowState === "friend" ? I18n.t("friend_already_friend") : I18n.t("friend_request_sent")
                textFormat: Text.PlainText
                color: row.rowState === "requested" && row.requestedInGreen ? Theme.success : Theme.textSecondary
                font.pixelSize: Theme.fontBodySmall
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
        FilledButton {
            id: sendButton
            objectName: "userSearchSend"
            visible: row.rowState === "add"
            anchors.verticalCenter: parent.verticalCenter
            implicitHeight: 32
            text: row.sendLabel
            Accessible.name: text + " " + row.name
            onClicked: row.sendRequested()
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
