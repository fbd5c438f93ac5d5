pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu

// The account's skill library: its skills (a built-in one is read only and
// cannot be deleted), a new one, and the editor of each. Shown as a dialog's
// content; Escape closes the editor first, then the library.
Column {
    id: sheet
    objectName: "skillLibrarySheet"
    property int dialogId: -1
    // A SkillLibraryController.
    property var controller: null
    readonly property var editor: controller ? controller.editor : null
    spacing: 0
    Accessible.role: Accessible.Dialog
    Accessible.name: I18n.t("skill_library_title")
    Component.onCompleted: newButton.forceActiveFocus()

    Connections {
        target: sheet.controller
        ignoreUnknownSignals: true
        function onFailed(text) { snack.show(text) }
        function onEditorChanged() { if (sheet.editor) editorPopup.open(); else editorPopup.close() }
    }

    RowLayout {
        width: sheet.width
        Text {
            Layout.fillWidth: true
            text: I18n.t("skill_library_title")
            font.pixelSize: 17
            font.weight: Font.DemiBold
            color: Theme.textPrimary
            elide: Text.ElideRight
            textFormat: Text.PlainText
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        AppButton {
            id: newButton
            objectName: "skillLibraryNew"
            flat: true
            text: I18n.t("skill_library_new")
            icon.source: "qrc:/assets/icons/add.svg"
            icon.width: 18
            icon.height: 18
            onClicked: sheet.controller.openEditor(-1)
            KeyNavigation.down: list
        }
    }
    Text {
        width: sheet.width
        text: I18n.t("skill_library_subtitle")
        font.pixelSize: 12
        color: Theme.textSecondary
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
    }
    Item { width: 1; height: 8 }
    Item {
        width: sheet.width
        height: Math.min(Math.max(list.contentHeight, 96), (sheet.Window.window ? sheet.Window.window.height : 600) * 0.6)
        BusyIndicatorRing {
            objectName: "skillLibraryLoading"
            visible: sheet.controller !== null && sheet.controller.loading && list.count === 0
            anchors.centerIn: parent
            width: 28
            height: 28
            color: Theme.accent
        }
        Text {
            objectName: "skillLibraryEmpty"
            visible: sheet.controller !== null && !sheet.controller.loading && list.count === 0
            anchors.centerIn: parent
            text: I18n.t("skill_library_empty")
            color: Theme.textMuted
            textFormat: Text.PlainText
        }
        ListView {
            id: list
            objectName: "skillLibraryList"
            anchors.fill: parent
            clip: true
            model: sheet.controller ? sheet.controller.skills : []
            activeFocusOnTab: true
            keyNavigationEnabled: true
            Accessible.role: Accessible.List
            Accessible.name: I18n.t("skill_library_title")
            KeyNavigation.up: newButton
            Keys.onReturnPressed: if (currentIndex >= 0) sheet.controller.openEditor(currentIndex)
            Keys.onSpacePressed: if (currentIndex >= 0) sheet.controller.openEditor(currentIndex)
            Keys.onDeletePressed: sheet.controller.deleteAt(currentIndex)
            delegate: AppItemDelegate {
                id: row
                required property var modelData
                required property int index
                readonly property bool builtIn: modelData.builtIn
                objectName: "skillLibraryRow_" + index
                width: ListView.view.width
                highlighted: ListView.isCurrentItem && list.activeFocus
                Accessible.name: modelData.name
                Accessible.description: I18n.t("skill_library_version").arg(modelData.version)
                onClicked: {
                    list.currentIndex = index
                    sheet.controller.openEditor(index)
                }
                // Rows are parted by a line.
                Rectangle {
                    anchors.bottom: parent.bottom
                    width: parent.width
                    height: 1
                    color: Theme.divider
                    visible: row.index < list.count - 1
                }
                contentItem: RowLayout {
                    spacing: Theme.spacingSmall
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 0
                        Text {
                            Layout.fillWidth: true
                            text: row.modelData.name
                            color: Theme.textPrimary
                            font.pixelSize: Theme.fontBodyLarge
                            elide: Text.ElideRight
                            textFormat: Text.PlainText
                        }
                        Text {
                            Layout.fillWidth: true
                            text: I18n.t("skill_library_version").arg(row.modelData.version)
                            color: Theme.textMuted
                            font.pixelSize: 12
                            textFormat: Text.PlainText
                        }
                    }
                    TintedSvgIcon {
                        visible: row.builtIn
                        width: 18
                        height: 18
                        asset: "assets/icons/lock.svg"
                        color: Theme.textMuted
                        Accessible.name: I18n.t("skill_library_builtin")
                    }
                    AppToolButton {
                        objectName: "skillLibraryDelete_" + row.index
                        visible: !row.builtIn
                        focusPolicy: Qt.NoFocus
                        Accessible.name: I18n.t("skill_library_delete")
                        ToolTip.visible: hovered
                        ToolTip.text: I18n.t("skill_library_delete")
                        contentItem: TintedSvgIcon { asset: "assets/icons/delete.svg"; width: 20; height: 20; color: Theme.textSecondary }
                        onClicked: sheet.controller.deleteAt(row.index)
                    }
                }
            }
        }
    }

    // The editor of one skill.
    AppPopup {
        id: editorPopup
        objectName: "skillEditorSheet"
        parent: Overlay.overlay
        modal: true
        dim: true
        focus: true
        closePolicy: Popup.CloseOnEscape
        width: Math.min(parent ? parent.width : 560, 560)
        x: parent ? (parent.width - width) / 2 : 0
        y: parent ? (desktopForm ? Math.round((parent.height - height) / 2) : parent.height - height) : 0
        leftPadding: 16
        rightPadding: 16
        topPadding: 12
        bottomPadding: 16
        onOpened: {
            nameField.text = sheet.editor ? sheet.editor.name : ""
            contentField.text = sheet.editor ? sheet.editor.content : ""
            nameField.forceActiveFocus()
        }
        onClosed: if (sheet.controller && sheet.editor) sheet.controller.closeEditor()
        background: Rectangle { color: Theme.surface; radius: 16 }
        Connections {
            target: sheet.editor
            ignoreUnknownSignals: true
            function onSaved() { editorPopup.close() }
            function onFailed(text) { snack.show(text) }
        }
        ColumnLayout {
            width: parent.width
            spacing: 0
            Accessible.role: Accessible.Dialog
            Accessible.name: titleText.text
            BottomSheetDragHandle { Layout.alignment: Qt.AlignHCenter }
            Text {
                id: titleText
                Layout.fillWidth: true
                text: sheet.editor && !sheet.editor.isNew ? I18n.t("skill_library_edit") : I18n.t("skill_library_new")
                font.pixelSize: 16
                font.weight: Font.DemiBold
                color: Theme.textPrimary
                textFormat: Text.PlainText
            }
            Item { Layout.preferredHeight: 12; Layout.fillWidth: true }
            TextField {
                id: nameField
                objectName: "skillEditorName"
                Layout.fillWidth: true
                placeholderText: I18n.t("skill_library_name")
                Accessible.name: I18n.t("skill_library_name")
                maximumLength: 100
                readOnly: sheet.editor !== null && sheet.editor.readOnly
                selectByMouse: true
                KeyNavigation.tab: contentField
            }
            Item { Layout.preferredHeight: 8; Layout.fillWidth: true }
            Text {
                text: I18n.t("skill_library_content")
                font.pixelSize: 12
                color: Theme.textSecondary
                textFormat: Text.PlainText
            }
            ScrollView {
                Layout.fillWidth: true
                Layout.preferredHeight: Math.max(6 * 20, Math.min(14 * 20, contentField.implicitHeight))
                TextArea {
                    id: contentField
                    objectName: "skillEditorContent"
                    placeholderText: I18n.t("skill_library_content_hint")
                    Accessible.name: I18n.t("skill_library_content")
                    wrapMode: TextEdit.Wrap
                    readOnly: sheet.editor !== null && sheet.editor.readOnly
                    selectByMouse: true
                    KeyNavigation.priority: KeyNavigation.BeforeItem
                    KeyNavigation.tab: saveButton
                    background: Rectangle { radius: 4; color: Theme.surface; border.color: contentField.activeFocus ? Theme.accent : Theme.border }
                }
            }
            Item { Layout.preferredHeight: 12; Layout.fillWidth: true }
            AppButton {
                id: saveButton
                objectName: "skillEditorSave"
                visible: sheet.editor !== null && !sheet.editor.readOnly
                Layout.fillWidth: true
                highlighted: true
                enabled: sheet.editor !== null && !sheet.editor.saving
                text: sheet.editor && sheet.editor.saving ? "" : I18n.t("skill_library_save")
                Accessible.name: I18n.t("skill_library_save")
                onClicked: sheet.editor.save(nameField.text, contentField.text)
                BusyIndicatorRing {
                    visible: sheet.editor !== null && sheet.editor.saving
                    anchors.centerIn: parent
                    width: 18
                    height: 18
                    color: Theme.accent
                }
            }
        }
    }

    AuditSnackBar { id: snack; parent: Overlay.overlay }
}
