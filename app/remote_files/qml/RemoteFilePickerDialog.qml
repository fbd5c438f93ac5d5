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
    // The opening this dialog shows (the favourites view is its state); none
    // in a bare scene.
    property RemoteFilePicker picker: null
    readonly property bool favoritesView: picker !== null && picker.showingFavorites
    readonly property color favoriteMarkColor: Theme.favoriteMark
    readonly property color folderGlyphColor: Theme.folderGlyph
    // Empty: the host offers no file server (no download, upload or preview).
    property string baseUrl: ""
    readonly property bool hasFileServer: baseUrl !== ""
    readonly property bool loading: model !== null && model.loading
    // The file whose preview is being fetched ("" when none).
    readonly property string previewPath: picker !== null ? picker.previewPath : ""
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
                visible: !dialog.favoritesView
                icon.source: "qrc:/assets/icons/storage.svg"
                Accessible.name: I18n.t("remote_file_picker_go_root")
                ToolTip.visible: hovered
                ToolTip.text: I18n.t("remote_file_picker_go_root")
                onClicked: dialog.model.goRoot()
            }
            AppToolButton {
                objectName: "remote_file_picker_home"
                visible: !dialog.favoritesView
                icon.source: "qrc:/assets/icons/folder_open.svg"
                Accessible.name: I18n.t("remote_file_picker_go_home")
                ToolTip.visible: hovered
                ToolTip.text: I18n.t("remote_file_picker_go_home")
                onClicked: dialog.model.goHome()
            }
            AppToolButton {
                objectName: "remote_file_picker_favorites_toggle"
                visible: dialog.picker !== null
                icon.source: dialog.favoritesView ? "qrc:/assets/icons/computer.svg" : "qrc:/assets/icons/star.svg"
                icon.color: dialog.favoritesView ? Theme.accent : Theme.textSecondary
                checkable: false
                Accessible.name: I18n.t("remote_file_picker_favorites")
                ToolTip.visible: hovered
                ToolTip.text: I18n.t("remote_file_picker_favorites")
                onClicked: dialog.picker.toggleFavoritesView()
            }
        }

        RowLayout {
            Layout.fillWidth: true
            visible: !dialog.favoritesView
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
                onClicked: newFolder.open()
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

        // The create-folder dialog: one line for the name; Return or Confirm
        // answers it, Cancel or Escape answers nothing (the model refuses a
        // blank name).
        AppPopup {
            id: newFolder
            objectName: "remote_file_picker_new_folder_dialog"
            parent: Overlay.overlay
            anchors.centerIn: parent
            width: Math.min(380, (parent ? parent.width : 380) - 32)
            modal: true
            focus: true
            padding: Theme.spacingLarge
            background: Rectangle { color: Theme.surface; radius: Theme.radiusLarge }
            Connections {
                target: dialog
                function onFavoritesViewChanged() { if (dialog.favoritesView) newFolder.close() }
            }
            function answer(text) {
                newFolder.close()
                if (text !== undefined) dialog.model.createFolder(text)
            }
            onOpened: {
                folderName.text = ""
                folderName.forceActiveFocus()
            }
            ColumnLayout {
                width: newFolder.availableWidth
                spacing: Theme.spacingMedium
                Accessible.role: Accessible.Dialog
                Accessible.name: I18n.t("remote_file_picker_create_folder")
                Label {
                    Layout.fillWidth: true
                    textFormat: Text.PlainText
                    text: I18n.t("remote_file_picker_create_folder")
                    font.pixelSize: Theme.fontTitleLarge
                    font.weight: Font.DemiBold
                    color: Theme.textPrimary
                    wrapMode: Text.Wrap
                }
                TextField {
                    id: folderName
                    objectName: "remote_file_picker_folder_name"
                    Layout.fillWidth: true
                    placeholderText: I18n.t("remote_file_picker_folder_name_hint")
                    Accessible.name: I18n.t("remote_file_picker_folder_name_hint")
                    selectByMouse: true
                    onAccepted: newFolder.answer(folderName.text)
                }
                RowLayout {
                    Layout.alignment: Qt.AlignRight
                    spacing: Theme.spacingSmall
                    DialogButton {
                        objectName: "remote_file_picker_folder_cancel"
                        text: I18n.t("common_cancel")
                        neutral: true
                        onClicked: newFolder.answer(undefined)
                    }
                    DialogButton {
                        objectName: "remote_file_picker_folder_create"
                        text: I18n.t("common_confirm")
                        onClicked: newFolder.answer(folderName.text)
                    }
                }
            }
        }

        TransferBanner {
            objectName: "remote_file_picker_upload_banner"
            Layout.fillWidth: true
            visible: !dialog.favoritesView && dialog.transfers !== null && dialog.transfers.uploadBannerShown
            text: dialog.transfers ? dialog.transfers.uploadBannerText : ""
            fraction: dialog.transfers ? dialog.transfers.uploadFraction : 0
        }
        TransferBanner {
            objectName: "remote_file_picker_download_banner"
            Layout.fillWidth: true
            visible: !dialog.favoritesView && dialog.transfers !== null && dialog.transfers.downloadBannerShown
            text: dialog.transfers ? dialog.transfers.downloadBannerText : ""
            fraction: dialog.transfers ? dialog.transfers.downloadFraction : 0
            cancelShown: true
            cancellable: dialog.transfers !== null && !dialog.transfers.downloadCancelRequested
            onCancelRequested: dialog.transfers.cancelDownload()
        }

        Rectangle { Layout.fillWidth: true; Layout.preferredHeight: 1; color: Theme.divider; visible: !dialog.favoritesView }

        ListView {
            id: list
            objectName: "remote_file_picker_list"
            visible: !dialog.favoritesView
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: dialog.model && !dialog.loading && dialog.model.error === "" ? dialog.model.entries : []
            keyNavigationEnabled: true
            // No stop while empty (kept while it holds the focus: the rows
            // go while a folder loads).
            activeFocusOnTab: count > 0 || activeFocus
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
                Keys.onPressed: event => {
                    if (event.key === Qt.Key_F && dialog.picker !== null) {
                        dialog.picker.toggleFavorite(modelData.path)
                        event.accepted = true
                    }
                }
                contentItem: RowLayout {
                    spacing: Theme.spacingMedium
                    TintedSvgIcon {
                        source: row.modelData.isDirectory ? "qrc:/assets/icons/folder.svg"
                                : row.modelData.kind === "image" ? "qrc:/assets/icons/image.svg"
                                : row.modelData.kind === "video" ? "qrc:/assets/icons/video.svg"
                                : row.modelData.kind === "audio" ? "qrc:/assets/icons/speaker.svg"
                                : row.modelData.kind === "data" ? "qrc:/assets/icons/code.svg"
                                : row.modelData.kind === "archive" ? "qrc:/assets/icons/storage.svg"
                                : row.modelData.kind === "text" || row.modelData.kind === "word" ? "qrc:/assets/icons/text.svg"
                                : "qrc:/assets/icons/file.svg"
                        color: row.modelData.isDirectory ? dialog.folderGlyphColor : Theme.textSecondary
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
                        enabled: dialog.previewPath === ""
                        busy: dialog.previewPath === row.modelData.path
                        icon.source: busy ? "" : "qrc:/assets/icons/eye.svg"
                        Accessible.name: I18n.t("remote_file_picker_preview")
                        ToolTip.visible: hovered
                        ToolTip.text: I18n.t("remote_file_picker_preview")
                        onClicked: dialog.previewRequested(row.modelData.path)
                        BusyIndicatorRing {
                            anchors.centerIn: parent
                            width: 18
                            height: 18
                            color: Theme.accent
                            visible: parent.busy
                        }
                    }
                    Item {
                        objectName: "remote_file_picker_favorite_" + row.modelData.name
                        visible: dialog.picker !== null
                        readonly property bool busy: dialog.picker !== null
                                                     && dialog.picker.favoriteBusyPaths.indexOf(row.modelData.path) >= 0
                        readonly property bool marked: dialog.picker !== null
                                                       && dialog.picker.favoritePaths.indexOf(row.modelData.path) >= 0
                        Layout.preferredWidth: 32
                        Layout.preferredHeight: 32
                        BusyIndicator {
                            anchors.fill: parent
                            running: parent.busy
                            visible: running
                        }
                        AppToolButton {
                            objectName: "remote_file_picker_favorite_button_" + row.modelData.name
                            anchors.fill: parent
                            visible: !parent.busy
                            // Tab from the list reaches the current row's star
                            // (F on the row toggles it too).
                            focusPolicy: row.ListView.isCurrentItem ? Qt.StrongFocus : Qt.NoFocus
                            icon.source: "qrc:/assets/icons/star.svg"
                            icon.color: parent.marked ? dialog.favoriteMarkColor : Theme.textMuted
                            Accessible.name: parent.marked ? I18n.t("remote_file_picker_favorite_remove")
                                                           : I18n.t("remote_file_picker_favorite_add")
                            ToolTip.visible: hovered
                            ToolTip.text: Accessible.name
                            onClicked: dialog.picker.toggleFavorite(row.modelData.path)
                        }
                    }
                    CheckBox {
                        objectName: "remote_file_picker_check_" + row.modelData.name
                        visible: row.pickable && dialog.model.multiple
                        checked: row.modelData.selected
                        focusPolicy: Qt.NoFocus
                        Accessible.name: row.modelData.name
                        onClicked: dialog.model.toggleSelection(row.modelData.path)
                    }
                    // Keeps a file's marks in line with the folders' when only
                    // folders carry a selection control.
                    RadioButton {
                        visible: !row.modelData.isDirectory && !row.pickable && dialog.model !== null
                                 && dialog.model.foldersPickable && !dialog.model.multiple
                        opacity: 0
                        enabled: false
                        focusPolicy: Qt.NoFocus
                        Accessible.ignored: true
                    }
                    CheckBox {
                        visible: !row.modelData.isDirectory && !row.pickable && dialog.model !== null
                                 && dialog.model.foldersPickable && dialog.model.multiple
                        opacity: 0
                        enabled: false
                        focusPolicy: Qt.NoFocus
                        Accessible.ignored: true
                    }
                    // One at a time: a new pick replaces the old one.
                    RadioButton {
                        objectName: "remote_file_picker_radio_" + row.modelData.name
                        visible: row.pickable && !dialog.model.multiple
                        checked: row.modelData.selected
                        autoExclusive: false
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
                readonly property bool failed: dialog.model !== null && dialog.model.error !== ""
                TintedSvgIcon {
                    objectName: "remote_file_picker_state_glyph"
                    Layout.alignment: Qt.AlignHCenter
                    source: parent.failed ? "qrc:/assets/icons/error.svg" : "qrc:/assets/icons/folder_open.svg"
                    color: parent.failed ? Theme.errorText : Theme.textMuted
                    Layout.preferredWidth: 36
                    Layout.preferredHeight: 36
                }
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

        ColumnLayout {
            objectName: "remote_file_picker_favorites_panel"
            visible: dialog.favoritesView
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: Theme.spacingSmall
            readonly property bool waiting: dialog.picker !== null && (dialog.picker.favoritesLoading
                                            || (!dialog.picker.hasMachineInUse && dialog.loading))

            AbstractButton {
                id: machineBar
                objectName: "remote_file_picker_machine_bar"
                Layout.fillWidth: true
                visible: !parent.waiting && dialog.picker !== null && dialog.picker.favoriteMachines.length > 0
                readonly property string shown: dialog.picker === null || !dialog.picker.hasMachineInUse
                                                ? I18n.t("remote_file_picker_machine_all")
                                                : dialog.picker.machineInUse !== "" ? dialog.picker.machineInUse
                                                : I18n.t("remote_file_picker_machine_unknown")
                Accessible.role: Accessible.Button
                Accessible.name: I18n.t("remote_file_picker_machine_label") + " " + shown
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                onClicked: machineSheet.open()
                implicitHeight: implicitContentHeight + 2 * Theme.spacingSmall
                background: Rectangle {
                    radius: Theme.radiusMedium
                    color: machineBar.hovered ? Theme.surfaceMuted : Theme.surface
                    border.width: machineBar.visualFocus ? 2 : 0
                    border.color: Theme.accent
                }
                contentItem: RowLayout {
                    spacing: Theme.spacingSmall
                    TintedSvgIcon {
                        source: "qrc:/assets/icons/computer.svg"
                        color: Theme.textSecondary
                        Layout.leftMargin: Theme.spacingSmall
                        Layout.preferredWidth: 18
                        Layout.preferredHeight: 18
                    }
                    Text {
                        text: I18n.t("remote_file_picker_machine_label")
                        font.pixelSize: Theme.fontBodySmall
                        color: Theme.textSecondary
                        textFormat: Text.PlainText
                    }
                    Text {
                        Layout.fillWidth: true
                        text: machineBar.shown
                        font.pixelSize: Theme.fontBodyMedium
                        font.weight: Font.DemiBold
                        color: Theme.textPrimary
                        textFormat: Text.PlainText
                        maximumLineCount: 2
                        wrapMode: Text.Wrap
                        elide: Text.ElideRight
                    }
                    TintedSvgIcon {
                        source: "qrc:/assets/icons/chevron_down.svg"
                        color: Theme.textMuted
                        Layout.rightMargin: Theme.spacingSmall
                        Layout.preferredWidth: 16
                        Layout.preferredHeight: 16
                    }
                }
            }

            ListView {
                id: favoriteList
                objectName: "remote_file_picker_favorites_list"
                Layout.fillWidth: true
                Layout.fillHeight: true
                visible: !parent.waiting
                clip: true
                model: dialog.picker ? dialog.picker.favorites : []
                keyNavigationEnabled: true
                activeFocusOnTab: count > 0
                Accessible.role: Accessible.List
                Accessible.name: I18n.t("remote_file_picker_favorites")
                ScrollBar.vertical: ScrollBar { Accessible.name: I18n.t("remote_file_picker_favorites") }
                delegate: AppItemDelegate {
                    id: favoriteRow
                    required property var modelData
                    required property int index
                    objectName: "remote_file_picker_favorite_row_" + modelData.name
                    width: ListView.view.width
                    highlighted: (ListView.isCurrentItem && favoriteList.activeFocus) || modelData.selected
                    Accessible.name: modelData.name
                    Accessible.description: modelData.path
                    onClicked: dialog.picker.openFavorite(modelData.id)
                    Keys.onReturnPressed: dialog.picker.openFavorite(modelData.id)
                    Keys.onSpacePressed: dialog.picker.toggleFavoriteSelection(modelData.id)
                    Keys.onDeletePressed: dialog.picker.removeFavorite(modelData.id)
                    contentItem: RowLayout {
                        spacing: Theme.spacingMedium
                        TintedSvgIcon {
                            source: favoriteRow.modelData.isDirectory ? "qrc:/assets/icons/folder.svg"
                                                                      : "qrc:/assets/icons/file.svg"
                            color: favoriteRow.modelData.isDirectory ? dialog.folderGlyphColor : Theme.textSecondary
                            Layout.preferredWidth: 22
                            Layout.preferredHeight: 22
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 0
                            Text {
                                Layout.fillWidth: true
                                text: favoriteRow.modelData.name
                                font.pixelSize: Theme.fontBodyMedium
                                color: Theme.textPrimary
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                            }
                            Text {
                                Layout.fillWidth: true
                                text: favoriteRow.modelData.subtitle
                                font.pixelSize: Theme.fontBodySmall
                                color: Theme.textMuted
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                            }
                        }
                        AppToolButton {
                            objectName: "remote_file_picker_favorite_remove_" + favoriteRow.modelData.name
                            icon.source: "qrc:/assets/icons/delete.svg"
                            focusPolicy: Qt.NoFocus
                            Accessible.name: I18n.t("remote_file_picker_favorites_remove")
                            ToolTip.visible: hovered
                            ToolTip.text: I18n.t("remote_file_picker_favorites_remove")
                            onClicked: dialog.picker.removeFavorite(favoriteRow.modelData.id)
                        }
                        CheckBox {
                            objectName: "remote_file_picker_favorite_check_" + favoriteRow.modelData.name
                            visible: dialog.model !== null && dialog.model.multiple
                            checked: favoriteRow.modelData.selected
                            focusPolicy: Qt.NoFocus
                            Accessible.name: favoriteRow.modelData.name
                            onClicked: dialog.picker.toggleFavoriteSelection(favoriteRow.modelData.id)
                        }
                        RadioButton {
                            visible: dialog.model !== null && !dialog.model.multiple
                            checked: favoriteRow.modelData.selected
                            autoExclusive: false
                            focusPolicy: Qt.NoFocus
                            Accessible.name: favoriteRow.modelData.name
                            onClicked: dialog.picker.toggleFavoriteSelection(favoriteRow.modelData.id)
                        }
                    }
                }
                ColumnLayout {
                    anchors.centerIn: parent
                    width: parent.width - 2 * Theme.spacingLarge
                    visible: favoriteList.count === 0
                    spacing: Theme.spacingSmall
                    TintedSvgIcon {
                        Layout.alignment: Qt.AlignHCenter
                        source: "qrc:/assets/icons/star.svg"
                        color: Theme.textMuted
                        Layout.preferredWidth: 32
                        Layout.preferredHeight: 32
                    }
                    Text {
                        objectName: "remote_file_picker_favorites_empty"
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        text: I18n.t("remote_file_picker_favorites_empty")
                        font.pixelSize: Theme.fontBodySmall
                        color: Theme.textMuted
                        textFormat: Text.PlainText
                    }
                }
            }
            BusyIndicator {
                Layout.alignment: Qt.AlignCenter
                Layout.fillHeight: true
                running: parent.waiting && dialog.favoritesView
                visible: running
            }
        }

        // The bottom bars: clear on the left, the hint filling the free
        // width, the confirm controls on the right.
        RowLayout {
            objectName: "remote_file_picker_favorites_bar"
            Layout.fillWidth: true
            visible: dialog.favoritesView
            spacing: Theme.spacingSmall
            readonly property int ticked: dialog.picker ? dialog.picker.selectedFavoriteCount : 0
            DialogButton {
                objectName: "remote_file_picker_favorites_clear"
                visible: parent.ticked > 0
                text: I18n.t("remote_file_picker_clear") + "(" + parent.ticked + ")"
                neutral: true
                onClicked: dialog.picker.clearFavoriteSelection()
            }
            Text {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                verticalAlignment: Text.AlignVCenter
                text: parent.ticked === 0 ? I18n.t("remote_file_picker_favorites_tap_hint") : ""
                font.pixelSize: Theme.fontBodySmall
                color: Theme.textMuted
                textFormat: Text.PlainText
            }
            DialogButton {
                objectName: "remote_file_picker_favorites_confirm"
                text: I18n.t("common_confirm")
                enabled: parent.ticked > 0
                onClicked: dialog.picker.confirmFavorites()
            }
        }

        RowLayout {
            Layout.fillWidth: true
            visible: !dialog.favoritesView
            spacing: Theme.spacingSmall
            DialogButton {
                objectName: "remote_file_picker_clear"
                visible: dialog.model !== null && dialog.model.selectionCount > 0
                text: I18n.t("remote_file_picker_clear") + "(" + (dialog.model ? dialog.model.selectionCount : 0) + ")"
                neutral: true
                onClicked: dialog.model.clearSelection()
            }
            Text {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                verticalAlignment: Text.AlignVCenter
                text: dialog.model === null || dialog.model.selectionCount > 0 ? ""
                      : dialog.model.foldersPickable ? I18n.t("remote_file_picker_no_selection_dir")
                                                     : I18n.t("remote_file_picker_no_selection")
                font.pixelSize: Theme.fontBodySmall
                color: Theme.textMuted
                textFormat: Text.PlainText
            }
            // Outlined in the accent colour with its glyph; while a download
            // runs a small spinner stands in its place (the button keeps the
            // keyboard, refusing presses).
            DialogButton {
                id: downloadButton
                objectName: "remote_file_picker_download"
                visible: dialog.hasFileServer
                text: I18n.t("remote_file_picker_download")
                icon.source: "qrc:/assets/icons/download.svg"
                icon.width: 18
                icon.height: 18
                enabled: dialog.model !== null && dialog.model.selectionCount > 0
                waiting: dialog.transfers !== null && dialog.transfers.downloadBusy
                onClicked: dialog.downloadRequested()
                Binding {
                    target: downloadButton.contentItem
                    property: "opacity"
                    value: downloadButton.waiting ? 0 : 1
                }
                Rectangle {
                    objectName: "remote_file_picker_download_outline"
                    anchors.fill: parent
                    anchors.topMargin: downloadButton.topInset
                    anchors.bottomMargin: downloadButton.bottomInset
                    anchors.leftMargin: downloadButton.leftInset
                    anchors.rightMargin: downloadButton.rightInset
                    visible: !downloadButton.waiting
                    radius: Theme.radiusSmall
                    color: Theme.transparent
                    border.width: 1
                    border.color: downloadButton.available ? Theme.accent : Theme.textMuted
                }
                BusyIndicatorRing {
                    objectName: "remote_file_picker_download_spinner"
                    anchors.centerIn: parent
                    visible: downloadButton.waiting
                    scale: 0.55
                    color: Theme.accent
                }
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

    // The machines of the favourites, to show one machine's only.
    AppPopup {
        id: machineSheet
        objectName: "remote_file_picker_machine_sheet"
        modal: true
        focus: true
        parent: Overlay.overlay
        // From the bottom edge on a narrow window, in the middle on a wide one.
        x: ((parent ? parent.width : 0) - width) / 2
        y: desktopForm ? ((parent ? parent.height : 0) - height) / 2 : (parent ? parent.height : 0) - height
        width: Math.min(480, (parent ? parent.width : 480))
        contentHeight: machineColumn.implicitHeight
        padding: Theme.spacingLarge
        background: Rectangle { radius: Theme.radiusLarge; color: Theme.surface }
        ColumnLayout {
            id: machineColumn
            width: machineSheet.availableWidth
            spacing: Theme.spacingSmall
            Accessible.role: Accessible.Dialog
            Accessible.name: I18n.t("remote_file_picker_machine_select_title")
            Text {
                Layout.fillWidth: true
                text: I18n.t("remote_file_picker_machine_select_title")
                font.pixelSize: Theme.fontTitleMedium
                font.weight: Font.DemiBold
                color: Theme.textPrimary
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
            }
            Repeater {
                model: dialog.picker ? dialog.picker.favoriteMachines : []
                AppItemDelegate {
                    id: machineRowItem
                    required property var modelData
                    required property int index
                    objectName: "remote_file_picker_machine_" + index
                    Layout.fillWidth: true
                    focus: modelData.inUse || index === 0
                    readonly property string label: modelData.name !== "" ? modelData.name
                                                                           : I18n.t("remote_file_picker_machine_unknown")
                    Accessible.name: label
                    Accessible.description: I18n.t("remote_file_picker_machine_count").arg(modelData.count)
                    Keys.onReturnPressed: clicked()
                    Keys.onEnterPressed: clicked()
                    onClicked: {
                        dialog.picker.chooseMachine(modelData.name)
                        machineSheet.close()
                    }
                    contentItem: RowLayout {
                        spacing: Theme.spacingMedium
                        TintedSvgIcon {
                            source: "qrc:/assets/icons/computer.svg"
                            color: machineRowItem.modelData.inUse ? Theme.accent : Theme.textSecondary
                            Layout.preferredWidth: 20
                            Layout.preferredHeight: 20
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 0
                            Text {
                                Layout.fillWidth: true
                                text: machineRowItem.label
                                font.pixelSize: Theme.fontBodyMedium
                                color: Theme.textPrimary
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                            }
                            Text {
                                Layout.fillWidth: true
                                text: machineRowItem.Accessible.description
                                font.pixelSize: Theme.fontBodySmall
                                color: Theme.textMuted
                                textFormat: Text.PlainText
                            }
                        }
                        TintedSvgIcon {
                            visible: machineRowItem.modelData.inUse
                            source: "qrc:/assets/icons/check.svg"
                            color: Theme.accent
                            Layout.preferredWidth: 18
                            Layout.preferredHeight: 18
                        }
                    }
                }
            }
        }
    }
}
