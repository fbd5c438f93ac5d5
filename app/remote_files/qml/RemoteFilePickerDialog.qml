pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu
import Nolu.RemoteFiles

// The picker over one agent host: crumbs and the folder's entries, order,
// hidden files, a new folder, the selection, and (with the host's file
// server) download, upload and the transfers' banners. Its opener answers
// the signals; the dialog closes when the opener says so.
AppPopup {
    id: dialog
    objectName: "remote_file_picker"
    Component.onCompleted: contentItem.parent.Accessible.name = Qt.binding(() => I18n.t("remote_file_picker_title"))
    property RemoteFilePickerModel model: null
    property RemoteTransfers transfers: null
    // Empty: the host offers no file server (no download, upload or preview).
    property string baseUrl: ""
    readonly property bool hasFileServer: baseUrl !== ""
    readonly property bool loading: model !== null && model.loading
    signal confirmed()
    signal currentDirectoryChosen()
    signal downloadRequested()
    signal uploadRequested()
    signal previewRequested(string path)
    signal dismissed()

    modal: true
    focus: true
    anchors.centerIn: Overlay.overlay
    width: Math.min(520, (Overlay.overlay ? Overlay.overlay.width : 600) - 32)
    height: Math.min(560, (Overlay.overlay ? Overlay.overlay.height : 640) - 32)
    padding: Theme.spacingLarge
    background: Rectangle { radius: Theme.radiusLarge; color: Theme.surface }
    onClosed: dismissed()

    ColumnLayout {
        id: column
        anchors.fill: parent
        spacing: Theme.spacingSmall
        Accessible.role: Accessible.Dialog
        Accessible.name: I18n.t("remote_file_picker_title")

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingSmall
            TintedSvgIcon {
                source: "qrc:/assets/icons/computer.svg"
                color: Theme.textSecondary
                Layout.preferredWidth: 20
                Layout.preferredHeight: 20
            }
            Text {
                Layout.fillWidth: true
                text: I18n.t("remote_file_picker_title")
                font.pixelSize: Theme.fontTitleMedium
                font.weight: Font.DemiBold
                color: Theme.textPrimary
                textFormat: Text.PlainText
                maximumLineCount: 2
                wrapMode: Text.Wrap
                elide: Text.ElideRight
            }
            AppToolButton {
                objectName: "remote_file_picker_root"
                icon.source: "qrc:/assets/icons/storage.svg"
                Accessible.name: I18n.t("remote_file_picker_go_root")
                ToolTip.visible: hovered
                ToolTip.text: I18n.t("remote_file_picker_go_root")
                onClicked: dialog.model.goRoot()
            }
            AppToolButton {
                objectName: "remote_file_picker_home"
                icon.source: "qrc:/assets/icons/folder_open.svg"
                Accessible.name: I18n.t("remote_file_picker_go_home")
                ToolTip.visible: hovered
                ToolTip.text: I18n.t("remote_file_picker_go_home")
                onClicked: dialog.model.goHome()
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingSmall
            AppToolButton {
                objectName: "remote_file_picker_back"
                icon.source: "qrc:/assets/icons/chevron_left.svg"
                visible: dialog.model !== null && (dialog.model.canGoBack || dialog.model.canGoUp)
                Accessible.name: I18n.t("remote_file_picker_back")
                ToolTip.visible: hovered
                ToolTip.text: I18n.t("remote_file_picker_back")
                onClicked: dialog.model.back()
            }
            ListView {
                id: crumbs
                objectName: "remote_file_picker_crumbs"
                Layout.fillWidth: true
                Layout.preferredHeight: 32
                orientation: ListView.Horizontal
                clip: true
                spacing: Theme.spacingXSmall
                model: dialog.model ? dialog.model.breadcrumbs : []
                onCountChanged: positionViewAtEnd()
                Accessible.role: Accessible.List
                Accessible.name: I18n.t("remote_file_picker_path")
                delegate: RowLayout {
                    id: crumb
                    required property var modelData
                    required property int index
                    readonly property bool last: index === crumbs.count - 1
                    height: crumbs.height
                    spacing: Theme.spacingXSmall
                    TintedSvgIcon {
                        visible: crumb.index > 0
                        source: "qrc:/assets/icons/chevron_right.svg"
                        color: Theme.textMuted
                        mirror: crumb.LayoutMirroring.enabled
                        Layout.preferredWidth: 14
                        Layout.preferredHeight: 14
                    }
                    AbstractButton {
                        id: crumbButton
                        objectName: "remote_file_picker_crumb_" + crumb.index
                        enabled: !crumb.last
                        focusPolicy: crumb.last ? Qt.NoFocus : Qt.StrongFocus
                        Accessible.name: crumb.modelData.label
                        onClicked: dialog.model.goToCrumb(crumb.index)
                        contentItem: Text {
                            text: crumb.modelData.label
                            font.pixelSize: Theme.fontBodySmall
                            font.weight: crumb.last ? Font.DemiBold : Font.Normal
                            color: crumb.last ? Theme.textPrimary : Theme.accent
                            textFormat: Text.PlainText
                            verticalAlignment: Text.AlignVCenter
                        }
                        background: FocusRing { visible: crumbButton.visualFocus }
                    }
                }
            }
            AppToolButton {
                objectName: "remote_file_picker_sort"
                icon.source: "qrc:/assets/icons/timer.svg"
                icon.color: dialog.model && dialog.model.sortByTime ? Theme.accent : Theme.textSecondary
                readonly property string tip: dialog.model && dialog.model.sortByTime
                                              ? I18n.t("remote_file_picker_sort_time_desc")
                                              : I18n.t("remote_file_picker_sort_name_asc")
                Accessible.name: tip
                ToolTip.visible: hovered
                ToolTip.text: tip
                onClicked: dialog.model.toggleSort()
            }
            AppToolButton {
                objectName: "remote_file_picker_hidden"
                icon.source: dialog.model && dialog.model.showHidden ? "qrc:/assets/icons/eye.svg"
                                                                     : "qrc:/assets/icons/eye_off.svg"
                icon.color: dialog.model && dialog.model.showHidden ? Theme.accent : Theme.textSecondary
                readonly property string tip: dialog.model && dialog.model.showHidden
                                              ? I18n.t("remote_file_picker_hide_hidden")
                                              : I18n.t("remote_file_picker_show_hidden")
                Accessible.name: tip
                ToolTip.visible: hovered
                ToolTip.text: tip
                onClicked: dialog.model.toggleHidden()
            }
            AppToolButton {
                objectName: "remote_file_picker_new_folder"
                icon.source: "qrc:/assets/icons/add.svg"
                enabled: dialog.model !== null && !dialog.model.creatingFolder
                waiting: dialog.model !== null && dialog.model.creatingFolder
                Accessible.name: I18n.t("remote_file_picker_create_folder")
                ToolTip.visible: hovered
                ToolTip.text: I18n.t("remote_file_picker_create_folder")
                onClicked: {
                    newFolder.visible = true
                    folderName.forceActiveFocus()
                }
            }
            AppToolButton {
                objectName: "remote_file_picker_upload"
                visible: dialog.hasFileServer
                icon.source: "qrc:/assets/icons/arrow_up.svg"
                waiting: dialog.transfers !== null && dialog.transfers.uploadBusy
                Accessible.name: I18n.t("remote_file_picker_upload")
                ToolTip.visible: hovered
                ToolTip.text: I18n.t("remote_file_picker_upload")
                onClicked: dialog.uploadRequested()
            }
        }

        RowLayout {
            id: newFolder
            objectName: "remote_file_picker_new_folder_row"
            Layout.fillWidth: true
            visible: false
            spacing: Theme.spacingSmall
            TextField {
                id: folderName
                objectName: "remote_file_picker_folder_name"
                Layout.fillWidth: true
                placeholderText: I18n.t("remote_file_picker_folder_name_hint")
                Accessible.name: I18n.t("remote_file_picker_folder_name_hint")
                onAccepted: create.clicked()
                Keys.onEscapePressed: newFolder.visible = false
            }
            DialogButton {
                objectName: "remote_file_picker_folder_cancel"
                text: I18n.t("common_cancel")
                neutral: true
                onClicked: newFolder.visible = false
            }
            DialogButton {
                id: create
                objectName: "remote_file_picker_folder_create"
                text: I18n.t("common_confirm")
                enabled: folderName.text.trim() !== ""
                onClicked: {
                    dialog.model.createFolder(folderName.text)
                    folderName.text = ""
                    newFolder.visible = false
                }
            }
        }

        TransferBanner {
            objectName: "remote_file_picker_upload_banner"
            Layout.fillWidth: true
            visible: dialog.transfers !== null && dialog.transfers.uploadBannerShown
            text: dialog.transfers ? dialog.transfers.uploadBannerText : ""
            fraction: dialog.transfers ? dialog.transfers.uploadFraction : 0
            cancellable: false
        }
        TransferBanner {
            objectName: "remote_file_picker_download_banner"
            Layout.fillWidth: true
            visible: dialog.transfers !== null && dialog.transfers.downloadBannerShown
            text: dialog.transfers ? dialog.transfers.downloadBannerText : ""
            fraction: dialog.transfers ? dialog.transfers.downloadFraction : 0
            cancellable: dialog.transfers !== null && !dialog.transfers.downloadCancelRequested
            onCancelRequested: dialog.transfers.cancelDownload()
        }

        Rectangle { Layout.fillWidth: true; Layout.preferredHeight: 1; color: Theme.divider }

        ListView {
            id: list
            objectName: "remote_file_picker_list"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: dialog.model && !dialog.loading && dialog.model.error === "" ? dialog.model.entries : []
            keyNavigationEnabled: true
            activeFocusOnTab: count > 0
            Accessible.role: Accessible.List
            Accessible.name: I18n.t("remote_file_picker_title")
            ScrollBar.vertical: ScrollBar { Accessible.name: I18n.t("remote_file_picker_title") }
            delegate: AppItemDelegate {
                id: row
                required property var modelData
                required property int index
                readonly property bool pickable: dialog.model !== null
                                                 && (modelData.isDirectory ? dialog.model.foldersPickable
                                                                           : dialog.model.filesPickable)
                objectName: "remote_file_picker_row_" + modelData.name
                width: ListView.view.width
                highlighted: (ListView.isCurrentItem && list.activeFocus) || modelData.selected
                enabled: modelData.isDirectory || pickable || modelData.previewable
                Accessible.name: modelData.name
                Accessible.description: modelData.subtitle
                function activate() {
                    if (modelData.isDirectory)
                        dialog.model.openFolder(modelData.path)
                    else if (pickable)
                        dialog.model.toggleSelection(modelData.path)
                }
                onClicked: activate()
                Keys.onReturnPressed: activate()
                Keys.onSpacePressed: if (pickable) dialog.model.toggleSelection(modelData.path)
                contentItem: RowLayout {
                    spacing: Theme.spacingMedium
                    TintedSvgIcon {
                        source: row.modelData.isDirectory ? "qrc:/assets/icons/folder.svg"
                                : row.modelData.kind === "image" ? "qrc:/assets/icons/image.svg"
                                : row.modelData.kind === "video" ? "qrc:/assets/icons/video.svg"
                                : row.modelData.kind === "text" || row.modelData.kind === "data" ? "qrc:/assets/icons/text.svg"
                                : "qrc:/assets/icons/file.svg"
                        color: row.modelData.isDirectory ? Theme.warning : Theme.textSecondary
                        Layout.preferredWidth: 22
                        Layout.preferredHeight: 22
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 0
                        Text {
                            Layout.fillWidth: true
                            text: row.modelData.name
                            font.pixelSize: Theme.fontBodyMedium
                            color: row.enabled ? Theme.textPrimary : Theme.textDisabled
                            textFormat: Text.PlainText
                            maximumLineCount: 2
                            wrapMode: Text.WrapAnywhere
                            elide: Text.ElideRight
                        }
                        Text {
                            Layout.fillWidth: true
                            visible: text !== ""
                            text: row.modelData.subtitle
                            font.pixelSize: Theme.fontBodySmall
                            color: Theme.textMuted
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                        }
                    }
                    AppToolButton {
                        objectName: "remote-text-preview:" + row.modelData.path
                        visible: dialog.hasFileServer && row.modelData.previewable
                        icon.source: "qrc:/assets/icons/eye.svg"
                        Accessible.name: I18n.t("remote_file_picker_preview")
                        ToolTip.visible: hovered
                        ToolTip.text: I18n.t("remote_file_picker_preview")
                        onClicked: dialog.previewRequested(row.modelData.path)
                    }
                    CheckBox {
                        objectName: "remote_file_picker_check_" + row.modelData.name
                        visible: row.pickable
                        checked: row.modelData.selected
                        focusPolicy: Qt.NoFocus
                        Accessible.name: row.modelData.name
                        onClicked: dialog.model.toggleSelection(row.modelData.path)
                    }
                    TintedSvgIcon {
                        visible: row.modelData.isDirectory && !row.pickable
                        source: "qrc:/assets/icons/chevron_right.svg"
                        color: Theme.textMuted
                        Layout.preferredWidth: 16
                        Layout.preferredHeight: 16
                    }
                }
            }
            BusyIndicator {
                anchors.centerIn: parent
                running: dialog.loading
                visible: running
            }
            ColumnLayout {
                anchors.centerIn: parent
                width: parent.width - 2 * Theme.spacingLarge
                visible: !dialog.loading && list.count === 0
                spacing: Theme.spacingSmall
                Text {
                    objectName: "remote_file_picker_state"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: dialog.model && dialog.model.error !== "" ? dialog.model.error : I18n.t("remote_file_picker_empty")
                    font.pixelSize: Theme.fontBodySmall
                    color: dialog.model && dialog.model.error !== "" ? Theme.errorText : Theme.textMuted
                    textFormat: Text.PlainText
                }
                RowLayout {
                    Layout.alignment: Qt.AlignHCenter
                    visible: dialog.model !== null && dialog.model.error !== ""
                    DialogButton {
                        objectName: "remote_file_picker_retry"
                        text: I18n.t("common_retry")
                        onClicked: dialog.model.retry()
                    }
                    DialogButton {
                        objectName: "remote_file_picker_reset"
                        visible: dialog.model !== null && dialog.model.firstCrumbHasPath
                        text: I18n.t("remote_file_picker_go_root")
                        neutral: true
                        onClicked: dialog.model.resetToDefault()
                    }
                }
            }
        }

        Flow {
            Layout.fillWidth: true
            spacing: Theme.spacingSmall
            DialogButton {
                objectName: "remote_file_picker_clear"
                visible: dialog.model !== null && dialog.model.selectionCount > 0
                text: I18n.t("remote_file_picker_clear") + "(" + (dialog.model ? dialog.model.selectionCount : 0) + ")"
                neutral: true
                onClicked: dialog.model.clearSelection()
            }
            Text {
                visible: dialog.model !== null && dialog.model.selectionCount === 0
                height: 36
                verticalAlignment: Text.AlignVCenter
                text: dialog.model && dialog.model.foldersPickable ? I18n.t("remote_file_picker_no_selection_dir")
                                                                    : I18n.t("remote_file_picker_no_selection")
                font.pixelSize: Theme.fontBodySmall
                color: Theme.textMuted
                textFormat: Text.PlainText
            }
            DialogButton {
                objectName: "remote_file_picker_download"
                visible: dialog.hasFileServer
                text: I18n.t("remote_file_picker_download")
                neutral: true
                enabled: dialog.model !== null && dialog.model.selectionCount > 0
                waiting: dialog.transfers !== null && dialog.transfers.downloadBusy
                onClicked: dialog.downloadRequested()
            }
            DialogButton {
                objectName: "remote_file_picker_use_current"
                visible: dialog.model !== null && dialog.model.foldersPickable
                text: I18n.t("remote_file_picker_use_current_dir")
                neutral: true
                onClicked: dialog.currentDirectoryChosen()
            }
            DialogButton {
                objectName: "remote_file_picker_confirm"
                text: I18n.t("common_confirm")
                enabled: dialog.model !== null && dialog.model.selectionCount > 0
                onClicked: dialog.confirmed()
            }
        }
    }
}
