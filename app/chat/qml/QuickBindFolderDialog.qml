pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu
import Nolu.Chat

// The quick bind's folder browser on the agent's host: the folders of the
// shown folder, up to its parent, and "use this folder". Open while the
// picker is; closing it cancels the pick.
AppPopup {
    id: dialog
    objectName: "chat_quick_bind_folder_dialog"
    // Screen readers announce the popup by this name.
    Component.onCompleted: contentItem.parent.Accessible.name = Qt.binding(() => I18n.t("chat_quick_bind_picker_title"))
    property QuickBindFolderPicker picker: null
    readonly property bool loading: picker !== null && picker.loading

    modal: true
    focus: true
    anchors.centerIn: Overlay.overlay
    width: Math.min(480, (Overlay.overlay ? Overlay.overlay.width : 600) - 48)
    padding: Theme.spacingLarge
    background: Rectangle { radius: Theme.radiusLarge; color: Theme.surface }
    onClosed: if (picker && picker.active) picker.cancel()

    Connections {
        target: dialog.picker
        function onChanged() {
            if (dialog.picker.active && !dialog.opened)
                dialog.open()
            else if (!dialog.picker.active && dialog.visible)
                dialog.close()
        }
    }

    contentHeight: column.implicitHeight

    ColumnLayout {
        id: column
        anchors.fill: parent
        spacing: Theme.spacingMedium
        Accessible.role: Accessible.Dialog
        Accessible.name: I18n.t("chat_quick_bind_picker_title")
        Text {
            Layout.fillWidth: true
            text: I18n.t("chat_quick_bind_picker_title")
            font.pixelSize: Theme.fontTitleMedium
            font.weight: Font.DemiBold
            color: Theme.textPrimary
            textFormat: Text.PlainText
            elide: Text.ElideRight
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingSmall
            AppToolButton {
                id: upButton
                objectName: "chat_quick_bind_folder_up"
                icon.source: "qrc:/assets/icons/chevron_left.svg"
                enabled: dialog.picker !== null && dialog.picker.currentPath !== ""
                waiting: dialog.loading
                Accessible.name: I18n.t("chat_quick_bind_picker_up")
                ToolTip.visible: hovered
                ToolTip.text: I18n.t("chat_quick_bind_picker_up")
                onClicked: dialog.picker.goUp()
            }
            Text {
                objectName: "chat_quick_bind_folder_path"
                Layout.fillWidth: true
                text: dialog.picker ? dialog.picker.currentPath : ""
                elide: Text.ElideMiddle
                font.pixelSize: Theme.fontBodySmall
                color: Theme.textSecondary
                textFormat: Text.PlainText
            }
        }
        ListView {
            id: folders
            objectName: "chat_quick_bind_folder_list"
            Layout.fillWidth: true
            Layout.preferredHeight: 280
            clip: true
            model: dialog.picker ? dialog.picker.folders : []
            keyNavigationEnabled: true
            // Empty, it would hold the keyboard with nothing to show it.
            activeFocusOnTab: count > 0
            Accessible.role: Accessible.List
            Accessible.name: I18n.t("chat_quick_bind_picker_title")
            ScrollBar.vertical: ScrollBar { Accessible.name: I18n.t("chat_quick_bind_picker_title") }
            delegate: AppItemDelegate {
                id: folder
                required property var modelData
                required property int index
                width: ListView.view.width
                text: modelData.name
                highlighted: ListView.isCurrentItem && folders.activeFocus
                icon.source: "qrc:/assets/icons/folder.svg"
                Accessible.name: modelData.name
                onClicked: dialog.picker.openFolder(modelData.id)
                Keys.onReturnPressed: dialog.picker.openFolder(modelData.id)
            }
            BusyIndicator {
                anchors.centerIn: parent
                running: dialog.loading
                visible: running
            }
            Text {
                anchors.centerIn: parent
                width: parent.width - 2 * Theme.spacingLarge
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                visible: !dialog.loading && folders.count === 0
                text: dialog.picker && dialog.picker.error !== "" ? dialog.picker.error : I18n.t("chat_quick_bind_picker_empty")
                font.pixelSize: Theme.fontBodySmall
                color: Theme.textMuted
                textFormat: Text.PlainText
            }
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: Theme.spacingSmall
            DialogButton {
                objectName: "chat_quick_bind_folder_cancel"
                text: I18n.t("common_cancel")
                neutral: true
                onClicked: dialog.picker.cancel()
            }
            DialogButton {
                objectName: "chat_quick_bind_folder_choose"
                text: I18n.t("chat_quick_bind_picker_choose")
                enabled: dialog.picker !== null && dialog.picker.currentPath !== ""
                waiting: dialog.loading
                onClicked: dialog.picker.choose()
            }
        }
    }
}
