pragma ComponentBehavior: Bound
import QtQuick
import Nolu

// Where uploaded files come from: pictures and videos, or any file. Closes
// with "gallery" or "files"; dismissed, nothing is uploaded.
FocusScope {
    id: root
    objectName: "remote_upload_source_sheet"
    property int dialogId: -1
    implicitWidth: 360
    implicitHeight: list.implicitHeight + 2 * Theme.spacingMedium
    focus: true

    Column {
        id: list
        y: Theme.spacingMedium
        width: parent.width
        Repeater {
            model: [{ value: "gallery", key: "remote_upload_source_gallery",
                      hint: "remote_upload_source_gallery_hint", icon: "assets/icons/image.svg" },
                    { value: "files", key: "remote_upload_source_files",
                      hint: "remote_upload_source_files_hint", icon: "assets/icons/folder_open.svg" }]
            AppItemDelegate {
                id: entry
                required property int index
                required property var modelData
                objectName: "remote_upload_source_" + modelData.value
                width: list.width
                focus: index === 0
                text: I18n.t(modelData.key)
                Accessible.name: text
                Accessible.description: I18n.t(modelData.hint)
                icon.source: "qrc:/" + modelData.icon
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                contentItem: Row {
                    spacing: Theme.spacingMedium
                    TintedSvgIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        source: entry.icon.source
                        color: Theme.textSecondary
                        width: 24
                        height: 24
                    }
                    Column {
                        anchors.verticalCenter: parent.verticalCenter
                        width: entry.availableWidth - 24 - Theme.spacingMedium
                        Text {
                            width: parent.width
                            text: entry.text
                            color: Theme.textPrimary
                            font.pixelSize: Theme.fontBodyLarge
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                        }
                        Text {
                            width: parent.width
                            text: I18n.t(entry.modelData.hint)
                            color: Theme.textSecondary
                            font.pixelSize: Theme.fontBodySmall
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                        }
                    }
                }
                onClicked: CoreViews.dialogs.close(root.dialogId, modelData.value)
            }
        }
    }
}
