pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu
import Nolu.Conversations

// The agent's work sessions by working directory, as a dialog of at most
// 560 × 560. `panel` is the SessionListPanel its host made.
AppPopup {
    id: dialog
    objectName: "sessionListPanel"
    parent: Overlay.overlay
    property SessionListPanel panel: null
    modal: true
    focus: true
    anchors.centerIn: Overlay.overlay
    width: Math.min(560, (parent ? parent.width : 560) - 32)
    height: Math.min(560, (parent ? parent.height : 560) - 32)
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    background: Rectangle { color: Theme.surface; radius: Theme.radiusLarge }
    onClosed: if (panel) panel.dismiss()
    // A popup has no name of its own to give: its item carries the title.
    Component.onCompleted: contentItem.parent.Accessible.name = I18n.t("session_list_title")

    Connections {
        target: dialog.panel
        function onCloseRequested() { dialog.close() }
        function onMessageShown(text) {
            snack.text = text
            snack.open()
            snackTimer.restart()
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        Accessible.role: Accessible.Dialog
        Accessible.name: I18n.t("session_list_title")

        RowLayout {
            Layout.fillWidth: true
            Layout.preferredHeight: 52
            Layout.leftMargin: Theme.spacingLarge
            Layout.rightMargin: Theme.spacingSmall
            spacing: Theme.spacingSmall
            TintedSvgIcon { width: 20; height: 20; asset: "assets/icons/folder.svg"; color: Theme.accent }
            Text {
                Layout.fillWidth: true
                text: I18n.t("session_list_title")
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: Theme.textPrimary
                font.pixelSize: Theme.fontTitleMedium
                font.weight: Font.DemiBold
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            TitleBarButton {
                objectName: "sessionListRefresh"
                iconAsset: "assets/icons/refresh.svg"
                label: I18n.t("common_refresh")
                enabled: dialog.panel !== null
                busy: dialog.panel !== null && dialog.panel.loading
                onActivated: dialog.panel.reload()
            }
            TitleBarButton {
                objectName: "sessionListClose"
                iconAsset: "assets/icons/close.svg"
                label: I18n.t("common_close")
                onActivated: dialog.close()
            }
        }
        Rectangle { Layout.fillWidth: true; height: 1; color: Theme.divider }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            BusyIndicator {
                anchors.centerIn: parent
                visible: dialog.panel === null || dialog.panel.loading
                running: visible
                Accessible.name: I18n.t("common_loading")
            }

            Column {
                anchors.centerIn: parent
                width: parent.width - 2 * Theme.spacingLarge
                spacing: Theme.spacingMedium
                visible: dialog.panel !== null && !dialog.panel.loading && dialog.panel.errorText !== ""
                TintedSvgIcon { anchors.horizontalCenter: parent.horizontalCenter; width: 32; height: 32; asset: "assets/icons/warning.svg"; color: Theme.error }
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: dialog.panel ? dialog.panel.errorText : ""
                    textFormat: Text.PlainText
                    color: Theme.textSecondary
                    Accessible.role: Accessible.AlertMessage
                    Accessible.name: text
                }
                AppButton {
                    objectName: "sessionListRetry"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: I18n.t("common_retry")
                    Accessible.name: text
                    onClicked: dialog.panel.reload()
                }
            }

            Column {
                anchors.centerIn: parent
                spacing: Theme.spacingMedium
                visible: dialog.panel !== null && !dialog.panel.loading && dialog.panel.errorText === ""
                         && dialog.panel.groups.length === 0
                TintedSvgIcon { anchors.horizontalCenter: parent.horizontalCenter; width: 32; height: 32; asset: "assets/icons/folder.svg"; color: Theme.textHint }
                Text {
                    text: I18n.t("session_list_empty")
                    textFormat: Text.PlainText
                    color: Theme.textSecondary
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }

            ColumnLayout {
                anchors.fill: parent
                spacing: 0
                visible: dialog.panel !== null && !dialog.panel.loading && dialog.panel.errorText === ""
                         && dialog.panel.groups.length > 0

                ListView {
                    id: chips
                    objectName: "sessionListDirectories"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 52
                    Layout.leftMargin: Theme.spacingMedium
                    Layout.rightMargin: Theme.spacingMedium
                    orientation: ListView.Horizontal
                    spacing: 8
                    clip: true
                    model: dialog.panel ? dialog.panel.groups : []
                    Accessible.role: Accessible.PageTabList
                    Accessible.name: I18n.t("session_list_directories")
                    delegate: AppButton {
                        id: chip
                        objectName: "sessionListChip"
                        required property int index
                        required property var modelData
                        anchors.verticalCenter: parent ? parent.verticalCenter : undefined
                        checkable: true
                        checked: chip.modelData.selected
                        focusRing.radius: height / 2
                        leftPadding: Theme.spacingMedium
                        rightPadding: Theme.spacingMedium
                        implicitHeight: 34
                        background: Rectangle {
                            radius: height / 2
                            color: chip.checked ? Theme.accentSurface : Theme.surfaceMuted
                            border.width: chip.checked || chip.visualFocus ? 1 : 0
                            border.color: Theme.accent
                        }
                        contentItem: Text {
                            text: chip.text
                            textFormat: Text.PlainText
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                            color: chip.checked ? Theme.accent : Theme.textPrimary
                            font.weight: chip.checked ? Font.DemiBold : Font.Normal
                        }
                        text: chip.modelData.label
                        Accessible.role: Accessible.PageTab
                        // Qt 6.4 gives a Control its type's role once a screen reader runs.
                        Accessible.onRoleChanged: Accessible.role = Accessible.PageTab
                        Accessible.name: text
                        ToolTip.visible: hovered && chip.modelData.directory !== ""
                        ToolTip.text: chip.modelData.directory
                        onClicked: {
                            // The choice remakes the chips: the chosen one keeps the keyboard.
                            const at = chip.index
                            const reason = chip.activeFocus ? (chip.visualFocus ? Qt.TabFocusReason : Qt.OtherFocusReason) : -1
                            dialog.panel.selectGroup(at)
                            if (reason >= 0)
                                Qt.callLater(() => {
                                    const again = chips.itemAtIndex(at)
                                    if (again)
                                        again.forceActiveFocus(reason)
                                })
                        }
                    }
                }

                RowLayout {
                    Layout.fillWidth: true
                    Layout.leftMargin: Theme.spacingLarge
                    Layout.rightMargin: Theme.spacingMedium
                    spacing: Theme.spacingSmall
                    Text { id: plainFont; visible: false; textFormat: Text.PlainText }
                    Text {
                        objectName: "sessionListDirectory"
                        Layout.fillWidth: true
                        readonly property bool unbound: dialog.panel !== null && dialog.panel.selectedDirectory === ""
                        text: unbound ? I18n.t("session_list_unbound_dir") : (dialog.panel ? dialog.panel.selectedDirectory : "")
                        textFormat: Text.PlainText
                        // The end of a long path is the part that tells directories apart.
                        elide: Text.ElideLeft
                        maximumLineCount: 1
                        font.family: unbound ? plainFont.font.family : "monospace"
                        color: Theme.textSecondary
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    AppButton {
                        objectName: "sessionListCreate"
                        font.capitalization: Font.MixedCase
                        // While the panel opens or creates a session it waits
                        // rather than turning disabled, which gave up the keyboard.
                        enabled: dialog.panel !== null && dialog.panel.selectedDirectory !== ""
                        busy: dialog.panel !== null && dialog.panel.creating
                        waiting: dialog.panel !== null && dialog.panel.busyKey !== ""
                        text: I18n.t("session_list_create")
                        icon.source: dialog.panel && dialog.panel.creating ? "" : "qrc:/assets/icons/add.svg"
                        Accessible.name: text
                        onClicked: dialog.panel.createInSelected()
                        BusyIndicator {
                            anchors.centerIn: parent
                            width: 20
                            height: 20
                            visible: dialog.panel !== null && dialog.panel.creating
                            running: visible
                        }
                    }
                }
                Rectangle { Layout.fillWidth: true; height: 1; color: Theme.divider }

                ListView {
                    objectName: "sessionListEntries"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    clip: true
                    model: dialog.panel ? dialog.panel.entries : []
                    // The entries are the Tab stops (the list itself has no
                    // mark to show); Up and Down go on from the focused one.
                    keyNavigationEnabled: true
                    Accessible.role: Accessible.List
                    Accessible.name: I18n.t("session_list_title")
                    ScrollBar.vertical: ScrollBar {
                        policy: ScrollBar.AsNeeded
                        Accessible.name: I18n.t("session_list_title")
                    }
                    delegate: AppItemDelegate {
                        id: entry
                        objectName: "sessionListEntry"
                        required property int index
                        required property var modelData
                        width: ListView.view.width
                        height: 60
                        // While a session opens the others wait rather than
                        // turn disabled, which gave up the keyboard.
                        enabled: !entry.modelData.deleted
                        focusPolicy: Qt.StrongFocus
                        Accessible.role: Accessible.ListItem
                        Accessible.name: entry.modelData.title + (entry.modelData.timeLabel !== "" ? ", " + entry.modelData.timeLabel : "")
                        onActiveFocusChanged: if (activeFocus) entry.ListView.view.currentIndex = entry.index
                        Keys.onReturnPressed: entry.open()
                        Keys.onEnterPressed: entry.open()
                        onClicked: entry.open()
                        function open() {
                            if (entry.modelData.enabled)
                                dialog.panel.openEntryAt(entry.index)
                        }
                        contentItem: RowLayout {
                            spacing: Theme.spacingMedium
                            TintedSvgIcon {
                                width: 20
                                height: 20
                                asset: entry.modelData.hasChat ? "assets/icons/chat.svg" : "assets/icons/add.svg"
                                color: entry.modelData.deleted ? Theme.textDisabled : Theme.accent
                            }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 2
                                RowLayout {
                                    Layout.fillWidth: true
                                    spacing: Theme.spacingTiny
                                    Rectangle {
                                        visible: entry.modelData.live
                                        width: 8
                                        height: 8
                                        radius: 4
                                        color: Theme.success
                                    }
                                    Text {
                                        Layout.fillWidth: true
                                        text: entry.modelData.title
                                        textFormat: Text.PlainText
                                        elide: Text.ElideRight
                                        maximumLineCount: 1
                                        font.weight: Font.Bold
                                        color: entry.modelData.deleted ? Theme.textDisabled : Theme.textPrimary
                                    }
                                }
                                Text {
                                    Layout.fillWidth: true
                                    text: entry.modelData.timeLabel
                                    textFormat: Text.PlainText
                                    color: Theme.textHint
                                    font.pixelSize: Theme.fontBodySmall
                                }
                            }
                            Item {
                                Layout.preferredWidth: 20
                                Layout.preferredHeight: 20
                                BusyIndicator { anchors.fill: parent; visible: entry.modelData.busy; running: visible }
                                TintedSvgIcon {
                                    anchors.fill: parent
                                    visible: !entry.modelData.busy && !entry.modelData.deleted
                                    asset: "assets/icons/chevron_right.svg"
                                    color: entry.modelData.workerBusy ? Theme.success : Theme.textHint
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    Popup {
        id: snack
        property string text: ""
        Component.onCompleted: contentItem.parent.Accessible.name = Qt.binding(() => snack.text)
        parent: dialog.contentItem
        x: (dialog.width - width) / 2
        y: dialog.height - height - Theme.spacingLarge
        padding: Theme.spacingMedium
        closePolicy: Popup.NoAutoClose
        background: Rectangle { color: Theme.textPrimary; radius: Theme.radiusSmall }
        contentItem: Text {
            text: snack.text
            color: Theme.surface
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
        }
    }
    Timer { id: snackTimer; interval: 2000; onTriggered: snack.close() }
}
