import QtQuick
import Nolu
import Nolu.Settings

// Where the new avatar comes from: the gallery or the camera (offered only
// where a camera can take it).
Column {
    id: dialog
    objectName: "avatarSourceSheet"
    property int dialogId: -1
    property bool hasCamera: false
    width: 320
    spacing: Theme.spacingTiny
    Accessible.role: Accessible.Dialog
    Accessible.name: I18n.t("profile_avatar_preview_title")

    SheetOption {
        objectName: "avatarFromGallery"
        focus: true
        iconAsset: "assets/icons/image.svg"
        text: I18n.t("profile_avatar_pick_gallery")
        onChosen: CoreViews.dialogs.close(dialog.dialogId, "gallery")
    }
    SheetOption {
        objectName: "avatarFromCamera"
        iconAsset: "assets/icons/camera.svg"
        text: I18n.t("profile_avatar_pick_camera")
        subtitle: dialog.hasCamera ? "" : I18n.t("profile_avatar_no_camera")
        available: dialog.hasCamera
        onChosen: CoreViews.dialogs.close(dialog.dialogId, "camera")
    }
}
