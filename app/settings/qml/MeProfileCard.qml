import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu
import Nolu.Settings

// The me tab's profile card: the avatar (a click opens its preview), the
// name, "@" and the user name, the e-mail, the introduction, and the edit
// button.
Rectangle {
    id: card
    objectName: "meProfileCard"
    property MeTabController controller: null
    width: parent ? parent.width : implicitWidth
    height: layout.implicitHeight + 32
    radius: Theme.radiusCard
    color: Theme.surface
    border.color: Theme.border

    RowLayout {
        id: layout
        x: 16
        y: 16
        width: card.width - 32
        spacing: Theme.spacingLarge

        Item {
            id: avatarButton
            objectName: "meAvatar"
            Layout.preferredWidth: 72
            Layout.preferredHeight: 72
            Layout.alignment: Qt.AlignTop
            readonly property bool active: card.controller !== null && !card.controller.avatarUploading
            activeFocusOnTab: active
            Accessible.role: Accessible.Button
            Accessible.name: I18n.t("profile_avatar_preview_title")
            Accessible.onPressAction: if (avatarButton.active) card.controller.openAvatarPreview()
            Keys.onReturnPressed: if (active) card.controller.openAvatarPreview()
            Keys.onSpacePressed: if (active) card.controller.openAvatarPreview()
            MeAvatar {
                anchors.fill: parent
                url: card.controller ? card.controller.avatarUrl : ""
                initial: card.controller ? card.controller.initial : "U"
                uploading: card.controller !== null && card.controller.avatarUploading
            }
            Rectangle {
                width: 22
                height: 22
                radius: 11
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.margins: -3
                color: Theme.surface
                border.color: Theme.border
                TintedSvgIcon {
                    anchors.centerIn: parent
                    width: 14
                    height: 14
                    asset: "assets/icons/camera.svg"
                    color: Theme.textSecondary
                }
            }
            MouseArea {
                anchors.fill: parent
                enabled: avatarButton.active
                cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
                onClicked: card.controller.openAvatarPreview()
            }
            FocusRing {
                objectName: "meAvatarFocusRing"
                contrasting: true
                radius: 16
            }
        }

        Column {
            Layout.fillWidth: true
            spacing: 3
            Text {
                objectName: "meNickname"
                width: parent.width
                text: card.controller ? card.controller.displayName : ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: Theme.textPrimary
                font.pixelSize: Theme.fontTitleLarge
                font.weight: Font.Bold
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Text {
                objectName: "meUsername"
                width: parent.width
                text: card.controller ? card.controller.usernameLine : "@"
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: Theme.textSecondary
                font.pixelSize: Theme.fontBodyMedium
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Text {
                objectName: "meEmail"
                width: parent.width
                text: card.controller ? card.controller.emailLine : "--"
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                color: Theme.textSecondary
                font.pixelSize: Theme.fontBodyMedium
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Text {
                objectName: "meIntroduction"
                width: parent.width
                visible: text !== ""
                topPadding: 4
                text: card.controller ? card.controller.introduction : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
                color: Theme.textBody
                font.pixelSize: Theme.fontBodyMedium
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        Item {
            id: editButton
            objectName: "meEditProfile"
            Layout.preferredWidth: 40
            Layout.preferredHeight: 40
            Layout.alignment: Qt.AlignTop
            activeFocusOnTab: true
            Accessible.role: Accessible.Button
            Accessible.name: I18n.t("me_edit_profile")
            Accessible.onPressAction: card.controller.openEditProfile()
            Keys.onReturnPressed: card.controller.openEditProfile()
            Keys.onSpacePressed: card.controller.openEditProfile()
            ToolTip.visible: editHover.hovered
            ToolTip.text: I18n.t("me_edit_profile")
            HoverHandler { id: editHover }
            TintedSvgIcon {
                anchors.centerIn: parent
                width: 20
                height: 20
                asset: "assets/icons/edit.svg"
                color: Theme.textSecondary
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: card.controller.openEditProfile()
            }
            FocusRing {}
        }
    }
}
