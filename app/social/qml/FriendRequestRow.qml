pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Nolu

// One friend request: the sender's letter, name, "@" + username and their
// message; accept and reject while it waits (disabled, with a spinner on
// accept, while the answer is sent), else its status.
Rectangle {
    id: row
    objectName: "friendRequestRow"
    required property int index
    required property string requestId
    required property string name
    required property string subtitle
    required property string message
    required property int status
    required property bool busy
    required property string initial
    property bool current: false
    signal acceptRequested()
    signal rejectRequested()

    function acceptFromKeyboard() {
        if (row.status === 0 && !row.busy)
            row.acceptRequested()
    }

    implicitHeight: Math.max(76, texts.implicitHeight + 28)
    radius: Theme.radiusCard
    color: Theme.surface
    border.width: row.current ? 2 : 1
    border.color: row.current ? Theme.accent : Theme.border
    Accessible.role: Accessible.ListItem
    Accessible.name: row.name !== "" ? row.name : row.subtitle
    Accessible.description: {
        const parts = [row.subtitle]
        if (row.message !== "")
            parts.push(row.message)
        if (row.status !== 0)
            parts.push(row.status === 1 ? I18n.t("friend_accepted") : I18n.t("friend_rejected"))
        return parts.join(", ")
    }

    // An amber square with the first letter of the name.
    DiagonalGradientItem {
        id: avatar
        x: Theme.spacingLarge
        anchors.verticalCenter: parent.verticalCenter
        width: 48
        height: 48
        startColor: Theme.warning
        endColor: Qt.alpha(Theme.warning, 0.7)
        Text {
            anchors.centerIn: parent
            text: row.initial
            textFormat: Text.PlainText
            color: Theme.onAccent
            font.pixelSize: 20
            font.weight: Font.Bold
            Accessible.ignored: true
        }
    }
    Column {
        id: texts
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
        Text {
            objectName: "friendRequestMessage"
            visible: row.message !== ""
            width: parent.width
            text: row.message
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 3
            elide: Text.ElideRight
            color: Theme.textMuted
            font.pixelSize: Theme.fontBodySmall
            Accessible.ignored: true
        }
    }
    Row {
        id: trailing
        anchors.right: parent.right
        anchors.rightMargin: Theme.spacingLarge
        anchors.verticalCenter: parent.verticalCenter
        spacing: Theme.spacingSmall
        Rectangle {
            objectName: "friendRequestStatus"
            visible: row.status !== 0
            height: 26
            width: statusText.implicitWidth + 20
            radius: height / 2
            color: row.status === 1 ? Qt.alpha(Theme.success, 0.14) : Theme.surfaceMuted
            Text {
                id: statusText
                anchors.centerIn: parent
                text: row.status === 1 ? I18n.t("friend_accepted") : I18n.t("friend_rejected")
                textFormat: Text.PlainText
                color: row.status === 1 ? Theme.success : Theme.textSecondary
                font.pixelSize: Theme.fontBodySmall
                Accessible.ignored: true
            }
        }
        FilledButton {
            id: acceptButton
            objectName: "friendRequestAccept"
            visible: row.status === 0
            width: Math.max(68, implicitWidth)
            height: 34
            implicitHeight: 34
            fill: Theme.successFill
            fillPressed: Qt.darker(Theme.successFill, 1.2)
            busy: row.busy
            text: I18n.t("friend_accept")
            Accessible.name: text + " " + row.name
            onClicked: row.acceptRequested()
        }
        AppButton {
            objectName: "friendRequestReject"
            visible: row.status === 0
            width: Math.max(68, implicitWidth)
            height: 34
            waiting: row.busy
            flat: true
            font.capitalization: Font.MixedCase
            text: I18n.t("friend_reject")
            Accessible.name: text + " " + row.name
            focusPolicy: Qt.StrongFocus
            onClicked: row.rejectRequested()
        }
    }
}
