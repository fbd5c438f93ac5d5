pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolu

// An agent's skills from the chat: the enabled ones (its slash commands,
// picked into the composer, uploaded when they differ from the library) and
// its library, each skill enabled in the global or project folder, disabled,
// or explained by a guide. Pulling a list down (or F5) asks the agent again.
AppPopup {
    id: sheet
    objectName: "chat_toolbar_command_list"
    // A SkillLibraryPanelState, handed in by the toolbar before open().
    property var panel: null
    signal panelClosed()
    Component.onCompleted: contentItem.parent.Accessible.name = Qt.binding(() => sheet.panel ? sheet.panel.title : "")

    parent: Overlay.overlay
    modal: true
    dim: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: Math.min(parent ? parent.width : 400, 400)
    height: Math.min(implicitHeight, (parent ? parent.height : 600) * 0.7)
    x: parent ? (parent.width - width) / 2 : 0
    // A bottom sheet below Theme.desktopFormMinWidth, else a dialog in the middle.
    y: parent ? (desktopForm ? Math.round((parent.height - height) / 2) : parent.height - height) : 0
    topPadding: 8
    bottomPadding: 8
    leftPadding: 0
    rightPadding: 0
    onOpened: {
        enabledList.currentIndex = 0
        enabledList.forceActiveFocus(Qt.TabFocusReason)
    }
    onClosed: {
        if (sheet.panel) sheet.panel.close()
        choices.close()
        sheet.panelClosed()
    }
    Shortcut {
        sequence: "F5"
        enabled: sheet.opened && sheet.panel !== null
        onActivated: sheet.panel.refresh()
    }
    background: Rectangle {
        color: Theme.surface
        radius: 16
        Rectangle { visible: !sheet.desktopForm; anchors.bottom: parent.bottom; width: parent.width; height: 16; color: Theme.surface }
    }

    Connections {
        target: sheet.panel
        ignoreUnknownSignals: true
        function onNotice(text) { snack.show(text) }
    }

    function startEnable(name) {
        const plan = sheet.panel.enablePlan(name)
        if (plan.action === "choose") choices.openWith(name, "enable", plan.choices)
    }
    function startDisable(name) {
        const plan = sheet.panel.disablePlan(name)
        if (plan.action === "choose") choices.openWith(name, "disable", plan.choices)
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: Theme.spacingSmall
        BottomSheetDragHandle { Layout.alignment: Qt.AlignHCenter }
        Text {
            Layout.fillWidth: true
            Layout.leftMargin: Theme.spacingLarge
            Layout.rightMargin: Theme.spacingLarge
            text: sheet.panel ? sheet.panel.title : ""
            font.pixelSize: 15
            font.weight: Font.DemiBold
            color: Theme.textPrimary
            elide: Text.ElideRight
            textFormat: Text.PlainText
        }
        TabBar {
            id: tabs
            objectName: "chatSkillTabs"
            Layout.fillWidth: true
            Accessible.name: sheet.panel ? sheet.panel.title : ""
            background: Rectangle {
                color: Theme.surface
                Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: Theme.border }
            }
            Repeater {
                model: ["chat_skill_tab_enabled", "chat_skill_tab_library"]
                delegate: TabButton {
                    id: tab
                    required property string modelData
                    required property int index
                    objectName: "chatSkillTab_" + index
                    text: I18n.t(modelData)
                    Accessible.name: text
                    Keys.onReturnPressed: tabs.setCurrentIndex(tab.index)
                    Keys.onEnterPressed: tabs.setCurrentIndex(tab.index)
                    FocusRing { anchors.margins: 2; focused: tab.activeFocus }
                }
            }
        }
        TextField {
            id: search
            objectName: "chatSkillSearch"
            Layout.fillWidth: true
            Layout.leftMargin: Theme.spacingLarge
            Layout.rightMargin: Theme.spacingLarge
            placeholderText: I18n.t("chat_skill_search_hint")
            Accessible.name: I18n.t("chat_skill_search_hint")
            leftPadding: 32
            rightPadding: clear.visible ? 36 : 8
            inputMethodHints: Qt.ImhNoPredictiveText
            onTextChanged: if (sheet.panel) sheet.panel.searchText = text
            Keys.onDownPressed: (tabs.currentIndex === 0 ? enabledList : libraryList).forceActiveFocus(Qt.TabFocusReason)
            TintedSvgIcon {
                anchors.left: parent.left
                anchors.leftMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                width: 18
                height: 18
                asset: "assets/icons/search.svg"
                color: Theme.textMuted
            }
            AppToolButton {
                id: clear
                objectName: "chatSkillSearchClear"
                visible: sheet.panel !== null && sheet.panel.searchText !== ""
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: 32
                height: 32
                Accessible.name: I18n.t("common_clear")
                ToolTip.visible: hovered
                ToolTip.text: I18n.t("common_clear")
                contentItem: TintedSvgIcon { asset: "assets/icons/close.svg"; width: 16; height: 16; color: Theme.textMuted }
                onClicked: {
                    search.clear()
                    search.forceActiveFocus()
                }
            }
        }
        Text {
            Layout.fillWidth: true
            Layout.leftMargin: Theme.spacingLarge
            Layout.rightMargin: Theme.spacingLarge
            text: I18n.t("chat_skill_library_local_only_hint")
            font.pixelSize: 11
            color: Theme.textMuted
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
        }
        BusyIndicatorRing {
            objectName: "chatSkillRefreshing"
            visible: sheet.panel !== null && sheet.panel.refreshing
            Layout.alignment: Qt.AlignHCenter
            width: 20
            height: 20
            color: Theme.accent
        }
        StackLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredHeight: Math.max(120, Math.max(enabledList.contentHeight, libraryList.contentHeight))
            currentIndex: tabs.currentIndex

            // The enabled skills.
            Item {
                Text {
                    visible: enabledList.count === 0
                    anchors.centerIn: parent
                    text: I18n.t("chat_skill_search_empty")
                    color: Theme.textMuted
                    textFormat: Text.PlainText
                }
                ListView {
                    id: enabledList
                    objectName: "chatSkillEnabledList"
                    anchors.fill: parent
                    clip: true
                    model: sheet.panel ? sheet.panel.enabledRows : []
                    activeFocusOnTab: true
                    keyNavigationEnabled: true
                    Accessible.role: Accessible.List
                    Accessible.name: I18n.t("chat_skill_tab_enabled")
                    onDragEnded: if (contentY < -60 && sheet.panel) sheet.panel.refresh()
                    // A row that holds the keyboard after the list was rebuilt
                    // keeps Escape from the sheet otherwise.
                    Keys.onEscapePressed: sheet.close()
                    Keys.onReturnPressed: if (currentIndex >= 0) enabledList.choose(currentIndex)
                    Keys.onSpacePressed: if (currentIndex >= 0) enabledList.choose(currentIndex)
                    function choose(i) {
                        const row = sheet.panel.enabledRows[i]
                        sheet.close()
                        sheet.panel.chooseCommand(row.index)
                    }
                    delegate: AppItemDelegate {
                        id: entry
                        required property var modelData
                        required property int index
                        width: ListView.view.width
                        highlighted: ListView.isCurrentItem && enabledList.activeFocus
                        Accessible.name: modelData.name
                        Accessible.description: modelData.description
                        onClicked: enabledList.choose(index)
                        // U uploads a skill the library lacks or holds older.
                        Keys.onPressed: event => {
                            if (event.key === Qt.Key_U && (entry.modelData.mark === "modified" || entry.modelData.mark === "unsynced")) {
                                sheet.panel.upload(entry.modelData.index)
                                event.accepted = true
                            }
                        }
                        contentItem: RowLayout {
                            spacing: Theme.spacingSmall
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 2
                                Text {
                                    Layout.fillWidth: true
                                    text: entry.modelData.name
                                    elide: Text.ElideRight
                                    font.pixelSize: 14
                                    font.weight: Font.Medium
                                    color: Theme.textPrimary
                                    textFormat: Text.PlainText
                                }
                                Text {
                                    visible: text !== ""
                                    Layout.fillWidth: true
                                    text: entry.modelData.description
                                    elide: Text.ElideRight
                                    wrapMode: Text.Wrap
                                    maximumLineCount: 2
                                    font.pixelSize: 12
                                    color: Theme.textMuted
                                    textFormat: Text.PlainText
                                }
                            }
                            BusyIndicatorRing {
                                visible: entry.modelData.mark === "spinner"
                                width: 16
                                height: 16
                                color: Theme.accent
                            }
                            Text {
                                objectName: "chatSkillSyncMark"
                                visible: entry.modelData.mark === "synced" || entry.modelData.mark === "modified"
                                         || entry.modelData.mark === "unsynced"
                                text: entry.modelData.mark === "synced" ? I18n.t("chat_skill_sync_synced")
                                    : entry.modelData.mark === "modified" ? I18n.t("chat_skill_sync_modified")
                                    : I18n.t("chat_skill_sync_unsynced")
                                font.pixelSize: 11
                                color: entry.modelData.mark === "synced" ? Theme.textMuted : Theme.accent
                                textFormat: Text.PlainText
                            }
                            AppToolButton {
                                objectName: "chatSkillUpload_" + entry.modelData.name
                                visible: entry.modelData.mark === "modified" || entry.modelData.mark === "unsynced"
                                focusPolicy: Qt.NoFocus
                                Accessible.name: I18n.t("chat_skill_upload_tooltip")
                                ToolTip.visible: hovered
                                ToolTip.text: I18n.t("chat_skill_upload_tooltip")
                                contentItem: TintedSvgIcon { asset: "assets/icons/arrow_up.svg"; width: 18; height: 18; color: Theme.accent }
                                onClicked: sheet.panel.upload(entry.modelData.index)
                            }
                        }
                    }
                }
            }

            // The agent's library.
            Item {
                Text {
                    visible: libraryList.count === 0
                    anchors.centerIn: parent
                    text: I18n.t("chat_skill_library_empty")
                    color: Theme.textMuted
                    textFormat: Text.PlainText
                }
                ListView {
                    id: libraryList
                    objectName: "chatSkillLibraryList"
                    anchors.fill: parent
                    clip: true
                    model: sheet.panel ? sheet.panel.libraryRows : []
                    activeFocusOnTab: true
                    keyNavigationEnabled: true
                    Accessible.role: Accessible.List
                    Accessible.name: I18n.t("chat_skill_tab_library")
                    onDragEnded: if (contentY < -60 && sheet.panel) sheet.panel.refresh()
                    // Return enables; Delete disables; G runs the guide.
                    Keys.onEscapePressed: sheet.close()
                    Keys.onReturnPressed: libraryList.activate(currentIndex)
                    Keys.onSpacePressed: libraryList.activate(currentIndex)
                    Keys.onDeletePressed: {
                        const r = sheet.panel ? sheet.panel.libraryRows[currentIndex] : null
                        if (r && r.trailing === "buttons" && r.canDisable) sheet.startDisable(r.name)
                    }
                    function activate(i) {
                        const r = sheet.panel ? sheet.panel.libraryRows[i] : null
                        if (r && !r.system) sheet.startEnable(r.name)
                    }
                    delegate: AppItemDelegate {
                        id: skill
                        required property var modelData
                        required property int index
                        readonly property bool canDisable: modelData.trailing === "buttons" && modelData.canDisable
                        objectName: "chatSkillLibraryRow_" + modelData.name
                        width: ListView.view.width
                        highlighted: ListView.isCurrentItem && libraryList.activeFocus
                        Accessible.name: modelData.name
                        Accessible.description: modelData.subtitle
                        onClicked: {
                            libraryList.currentIndex = skill.index
                            libraryList.activate(skill.index)
                        }
                        contentItem: RowLayout {
                            spacing: Theme.spacingSmall
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 2
                                Text {
                                    Layout.fillWidth: true
                                    text: skill.modelData.name
                                    elide: Text.ElideRight
                                    font.pixelSize: 14
                                    font.weight: Font.Medium
                                    color: Theme.textPrimary
                                    textFormat: Text.PlainText
                                }
                                Text {
                                    objectName: "chatSkillLibrarySubtitle"
                                    Layout.fillWidth: true
                                    text: skill.modelData.subtitle
                                    elide: Text.ElideRight
                                    wrapMode: Text.Wrap
                                    maximumLineCount: 3
                                    font.pixelSize: 12
                                    color: Theme.textMuted
                                    textFormat: Text.PlainText
                                }
                            }
                            BusyIndicatorRing {
                                objectName: "chatSkillLibrarySpinner"
                                visible: skill.modelData.trailing === "spinner"
                                width: 16
                                height: 16
                                color: Theme.accent
                            }
                            Text {
                                visible: skill.modelData.trailing === "system"
                                text: I18n.t("chat_skill_library_system")
                                font.pixelSize: 11
                                color: Theme.textMuted
                                textFormat: Text.PlainText
                            }
                            AppToolButton {
                                visible: skill.modelData.trailing === "guide"
                                focusPolicy: Qt.NoFocus
                                Accessible.name: I18n.t("chat_skill_library_guide_tooltip")
                                ToolTip.visible: hovered
                                ToolTip.text: I18n.t("chat_skill_library_guide_tooltip")
                                contentItem: TintedSvgIcon { asset: "assets/icons/help.svg"; width: 18; height: 18; color: Theme.textSecondary }
                                onClicked: sheet.panel.guide(skill.modelData.name)
                            }
                            AppToolButton {
                                objectName: "chatSkillDisable_" + skill.modelData.name
                                visible: skill.canDisable
                                focusPolicy: Qt.NoFocus
                                Accessible.name: I18n.t("chat_skill_library_disable_tooltip")
                                ToolTip.visible: hovered
                                ToolTip.text: I18n.t("chat_skill_library_disable_tooltip")
                                contentItem: TintedSvgIcon { asset: "assets/icons/remove.svg"; width: 18; height: 18; color: Theme.textSecondary }
                                onClicked: sheet.startDisable(skill.modelData.name)
                            }
                            AppToolButton {
                                visible: skill.modelData.trailing === "buttons"
                                focusPolicy: Qt.NoFocus
                                Accessible.name: I18n.t("chat_skill_library_enable_tooltip")
                                ToolTip.visible: hovered
                                ToolTip.text: I18n.t("chat_skill_library_enable_tooltip")
                                contentItem: TintedSvgIcon { asset: "assets/icons/add.svg"; width: 18; height: 18; color: Theme.accent }
                                onClicked: sheet.startEnable(skill.modelData.name)
                            }
                        }
                    }
                }
            }
        }
    }

    // The scope sheet of an enable or a disable.
    AppPopup {
        id: choices
        objectName: "chatSkillScopeSheet"
        property string skillName
        property string kind
        property var rows: []
        function openWith(name, k, r) {
            choices.skillName = name
            choices.kind = k
            choices.rows = r
            open()
        }
        parent: Overlay.overlay
        modal: true
        dim: true
        focus: true
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        width: Math.min(parent ? parent.width : 360, 360)
        x: parent ? (parent.width - width) / 2 : 0
        y: parent ? (desktopForm ? Math.round((parent.height - height) / 2) : parent.height - height) : 0
        padding: 8
        onOpened: {
            for (let i = 0; i < scopeList.count; ++i) {
                if (choices.rows[i].enabled) { scopeList.currentIndex = i; break }
            }
            scopeList.forceActiveFocus(Qt.TabFocusReason)
        }
        background: Rectangle { color: Theme.surface; radius: 16 }
        function choose(i) {
            const r = choices.rows[i]
            if (!r || !r.enabled) return
            choices.close()
            if (choices.kind === "enable") sheet.panel.enable(choices.skillName, r.scope)
            else sheet.panel.disable(choices.skillName, r.scope)
        }
        ListView {
            id: scopeList
            implicitWidth: 320
            implicitHeight: contentHeight
            width: parent.width
            model: choices.rows
            keyNavigationEnabled: true
            Accessible.role: Accessible.List
            Accessible.name: choices.skillName
            Keys.onReturnPressed: choices.choose(currentIndex)
            Keys.onSpacePressed: choices.choose(currentIndex)
            delegate: AppItemDelegate {
                id: scopeRow
                required property var modelData
                required property int index
                objectName: "chatSkillScope_" + modelData.scope
                width: ListView.view.width
                enabled: modelData.enabled
                highlighted: ListView.isCurrentItem && scopeList.activeFocus
                Accessible.name: modelData.title
                Accessible.description: modelData.subtitle || ""
                onClicked: choices.choose(index)
                contentItem: ColumnLayout {
                    spacing: 2
                    Text {
                        Layout.fillWidth: true
                        text: scopeRow.modelData.title
                        color: scopeRow.enabled ? Theme.textPrimary : Theme.textDisabled
                        font.pixelSize: 14
                        elide: Text.ElideRight
                        textFormat: Text.PlainText
                    }
                    Text {
                        visible: text !== ""
                        Layout.fillWidth: true
                        text: scopeRow.modelData.subtitle || ""
                        color: Theme.textMuted
                        font.pixelSize: 12
                        elide: Text.ElideRight
                        textFormat: Text.PlainText
                    }
                }
            }
        }
    }

    AuditSnackBar { id: snack; parent: Overlay.overlay }
}
