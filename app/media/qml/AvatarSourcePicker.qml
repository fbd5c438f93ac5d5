pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Nolu

// Where a new avatar comes from: the gallery or the camera. Closes with the
// index of the choice (0 gallery, 1 camera).
FocusScope {
    id: root
    objectName: "avatar_source_picker"
    property int dialogId: -1
    implicitWidth: 320
    implicitHeight: list.implicitHeight + 24
    focus: true

    Column {
        id: list
        y: 12
        width: parent.width
        Repeater {
            model: [{ key: "profile_avatar_pick_gallery", icon: "assets/icons/gallery.svg" },
                    { key: "profile_avatar_pick_camera", icon: "assets/icons/camera.svg" }]
            AppItemDelegate {
                id: entry
                required property int index
                required property var modelData
                objectName: "avatar_source_" + index
                width: list.width
                focus: index === 0
                text: I18n.t(modelData.key)
                Accessible.name: text
                icon.source: "qrc:/" + modelData.icon
                onClicked: CoreViews.dialogs.close(root.dialogId, index)
            }
        }
    }
}
