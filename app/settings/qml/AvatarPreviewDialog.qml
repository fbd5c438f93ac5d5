import QtQuick
import QtQuick.Controls
import Nolu
import Nolu.Settings

// The avatar preview: the title, the avatar as large as the window allows
// (220 to 420) and the hint; a click on the picture (or Enter) closes the
// preview and offers a new one.
Column {
    id: dialog
    objectName: "avatarPreviewDialog"
    property int dialogId: -1
    property MeTabController controller: null
    readonly property var geometry: controller ? controller.avatarPreviewGeometry(Window.width > 0 ? Window.width : 800,
                                                                                  Window.height > 0 ? Window.height : 600)
                                               : ({ side: 220 })
    readonly property real side: Math.min(geometry.side, Math.max(120, (Window.height > 0 ? Window.height : 600) - 220))
    spacing: Theme.spacingMedium
    Accessible.role: Accessible.Dialog
    Accessible.name: I18n.t("profile_avatar_preview_title")

    function choose() {
        if (!controller || controller.avatarUploading) return
        CoreViews.dialogs.dismiss(dialogId)
        controller.previewTapped()
    }

    // Centred in the dialog's card, which may be wider than the picture.
    Text {
        anchors.horizontalCenter: parent.horizontalCenter
        width: dialog.side
        text: I18n.t("profile_avatar_preview_title")
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        color: Theme.textPrimary
        font.pixelSize: Theme.fontSection
        font.weight: Font.Bold
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    Item {
        id: picture
        objectName: "avatarPreviewPicture"
        anchors.horizontalCenter: parent.horizontalCenter
        width: dialog.side
        height: dialog.side
        focus: true
        activeFocusOnTab: true
        Accessible.role: Accessible.Button
        Accessible.name: I18n.t("profile_avatar_preview_hint")
        Accessible.onPressAction: dialog.choose()
        Keys.onReturnPressed: dialog.choose()
        Keys.onSpacePressed: dialog.choose()
        MeAvatar {
            anchors.fill: parent
            radius: 16
            url: dialog.controller ? dialog.controller.avatarUrl : ""
            initial: dialog.controller ? dialog.controller.initial : "U"
            uploading: dialog.controller !== null && dialog.controller.avatarUploading
        }
        MouseArea {
            anchors.fill: parent
            enabled: dialog.controller !== null && !dialog.controller.avatarUploading
            cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
            onClicked: dialog.choose()
        }
        FocusRing {
            contrasting: true
            radius: 20
        }
    }
    Text {
        anchors.horizontalCenter: parent.horizontalCenter
        width: dialog.side
        text: I18n.t("profile_avatar_preview_hint")
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        color: Theme.textSecondary
        font.pixelSize: Theme.fontBodyMedium
        Accessible.ignored: true
    }
}
