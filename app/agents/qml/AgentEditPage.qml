pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Nolu
import Nolu.Conversations
import Nolu.Agents

// "/agent/edit": one agent's settings in one form: profile, category, kind
// and its fields, the agent API's connection (install guide, credentials, key
// rotation), and the delete. Without an agent the first save creates one.
AgentAccessPageFrame {
    id: page
    objectName: "agentEditPage"
    property AgentEditController controller: route ? route.object("agentEditController") : null
    readonly property int type: controller ? controller.providerType : 3
    readonly property var errors: controller ? controller.errors : ({})
    readonly property bool saving: controller !== null && controller.saving
    readonly property bool hasId: controller !== null && controller.agentIdText !== ""
    readonly property var guide: controller ? controller.selectedGuide : ({})
    readonly property bool hasGuide: guide.type !== undefined
    title: controller && controller.isEditing ? I18n.t("ai_agent_edit") : I18n.t("ai_agent_create")
    Keys.onPressed: event => {
        if (event.key === Qt.Key_S && (event.modifiers & Qt.ControlModifier) && controller && !saving) {
            controller.saveForm()
            event.accepted = true
        }
    }
    Component.onCompleted: nameField.input.forceActiveFocus()

    actions: AgentTextButton {
        id: saveButton
        objectName: "agent-save-button-" + (page.controller ? page.controller.saveButtonState : "idle")
        readonly property string state_: page.controller ? page.controller.saveButtonState : "idle"
        text: state_ === "saving" ? I18n.t("common_saving") : state_ === "saved" ? I18n.t("common_saved") : I18n.t("common_save")
        iconAsset: state_ === "saved" ? "assets/icons/check.svg" : ""
        busy: state_ === "saving"
        enabled: page.controller !== null
        waiting: page.saving
        ToolTip.visible: hovered
        ToolTip.text: I18n.t("common_save") + " (Ctrl+S)"
        ToolTip.delay: 500
        Behavior on text {
            SequentialAnimation {
                NumberAnimation { target: saveButton; property: "opacity"; to: 0.4; duration: 90 }
                PropertyAction {}
                NumberAnimation { target: saveButton; property: "opacity"; to: 1; duration: 90 }
            }
        }
        onClicked: page.controller.saveForm()
    }

    // ---- step 1 of an agent API agent
    AgentStepCard {
        objectName: "agent-api-step-1"
        visible: page.type === 3
        width: page.contentWidth
        number: 1
        title: I18n.t("ai_agent_step_basic_title")
        status: page.hasId ? I18n.t("ai_agent_step_basic_done") : I18n.t("ai_agent_step_basic_pending")
        done: page.hasId
    }

    // ---- profile
    Row {
        spacing: Theme.spacingLarge
        Item {
            id: avatarBox
            objectName: "agentEditAvatar"
            width: 72
            height: 72
            activeFocusOnTab: true
            Accessible.role: Accessible.Button
            Accessible.name: I18n.t("ai_agent_profile")
            Accessible.onPressAction: if (!page.saving) page.controller.pickAvatarFromPage()
            Keys.onReturnPressed: if (!page.saving) page.controller.pickAvatarFromPage()
            Keys.onSpacePressed: if (!page.saving) page.controller.pickAvatarFromPage()
            Rectangle {
                anchors.fill: parent
                radius: 18
                clip: true
                color: Theme.surfaceMuted
                AppAvatar {
                    anchors.centerIn: parent
                    visible: !page.controller || page.controller.pickedAvatarUrl === ""
                    size: 72
                    name: page.controller && page.controller.name.trim() !== "" ? page.controller.name : I18n.t("ai_agent_name_hint")
                    colour: CoreViews.paletteColorFor(page.controller && page.controller.agentIdText !== "" ? page.controller.agentIdText : (page.controller ? page.controller.name : ""))
                    imageUrl: page.controller ? page.controller.avatarUrl : ""
                }
                MediaImageView {
                    anchors.fill: parent
                    visible: page.controller !== null && page.controller.pickedAvatarUrl !== ""
                    source: page.controller ? page.controller.pickedAvatarUrl : ""
                    fillMode: MediaImageView.Cover
                }
            }
            Rectangle {
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.margins: -4
                width: 26
                height: 26
                radius: 13
                color: Theme.accent
                border.color: Theme.surface
                border.width: 2
                TintedSvgIcon { anchors.centerIn: parent; width: 14; height: 14; asset: "assets/icons/camera.svg"; color: Theme.onAccentFill }
            }
            Rectangle {
                anchors.fill: parent
                anchors.margins: -3
                radius: 21
                color: Theme.transparent
                border.width: 2
                border.color: Theme.accent
                visible: avatarBox.activeFocus
            }
            TapHandler { enabled: !page.saving; onTapped: page.controller.pickAvatarFromPage() }
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            textFormat: Text.PlainText
            text: I18n.t("ai_agent_profile")
            color: Theme.textSecondary
            font.pixelSize: Theme.fontBodyMedium
            Accessible.ignored: true
        }
    }
    AgentFormField {
        id: nameField
        objectName: "agentEditNameField"
        width: page.contentWidth
        label: I18n.t("ai_agent_name")
        placeholder: I18n.t("ai_agent_name_hint")
        maximumLength: 100
        error: page.errors.name || ""
        text: page.controller ? page.controller.name : ""
        onEdited: text => page.controller.name = text
    }
    Item {
        width: page.contentWidth
        height: insertId.height
        AgentTextButton {
            id: insertId
            objectName: "agent_insert_id_button"
            anchors.right: parent.right
            text: I18n.t("ai_agent_insert_id")
            iconAsset: "assets/icons/at.svg"
            enabled: page.controller !== null && idPicker.controller !== null
            onClicked: idPicker.show()
        }
        InsertIdPickerSheet {
            id: idPicker
            controller: page.route ? page.route.object("insertIdPickerController") : null
            onPicked: (id, name) => {
                const edit = controller.tokenEdit(introduction.text, introduction.selectionStart, introduction.selectionEnd, name)
                if (edit.text === undefined) return
                introduction.inserting = true
                introduction.text = edit.text
                introduction.inserting = false
                introduction.cursorPosition = edit.cursor
                page.controller.recordInsertedToken(id, name)
            }
            onClosed: introduction.forceActiveFocus()
        }
    }
    Column {
        width: page.contentWidth
        spacing: 4
        Text {
            textFormat: Text.PlainText
            text: I18n.t("ai_agent_introduction")
            color: Theme.textSecondary
            font.pixelSize: Theme.fontBodySmall
            Accessible.ignored: true
        }
        TextArea {
            id: introduction
            objectName: "agent_introduction_field"
            width: parent.width
            height: Math.min(Math.max(implicitHeight, 3 * 22 + topPadding + bottomPadding), 5 * 22 + topPadding + bottomPadding)
            rightPadding: 44
            wrapMode: TextEdit.Wrap
            textFormat: TextEdit.PlainText
            placeholderText: I18n.t("ai_agent_introduction_hint")
            Accessible.name: I18n.t("ai_agent_introduction")
            // Tab leaves the field (an introduction holds no tabs).
            Keys.onTabPressed: event => { nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason); event.accepted = true }
            Keys.onBacktabPressed: event => { nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason); event.accepted = true }
            // An inserted "@" token may pass the typing limit.
            property bool inserting: false
            onTextChanged: {
                if (!inserting && text.length > 3072) { remove(3072, text.length); return }
                if (page.controller && page.controller.introduction !== text) page.controller.introduction = text
            }
            // The controller's text (loaded, or converted to names) replaces
            // the field's only when it differs, so typing keeps the cursor.
            readonly property string stored: page.controller ? page.controller.introduction : ""
            onStoredChanged: {
                if (text !== stored) {
                    text = stored
                    cursorPosition = length
                }
            }
            Component.onCompleted: if (page.controller) text = page.controller.introduction
            TitleBarButton {
                objectName: "agent_introduction_expand_button"
                anchors.right: parent.right
                anchors.top: parent.top
                iconAsset: "assets/icons/expand.svg"
                label: I18n.t("chat_input_expand")
                enabled: page.controller !== null
                onActivated: Navigator.push("/agent/introduction", { editor: page.controller })
            }
        }
    }

    // ---- category
    Column {
        width: page.contentWidth
        spacing: 4
        Text {
            textFormat: Text.PlainText
            text: I18n.t("ai_agent_category_title")
            color: Theme.textSecondary
            font.pixelSize: Theme.fontBodySmall
            Accessible.ignored: true
        }
        Rectangle {
            id: categoryField
            objectName: "agent-category-field-" + (page.controller ? page.controller.categoryId : "0")
            width: parent.width
            height: 44
            radius: 8
            color: Theme.surface
            border.width: activeFocus ? 2 : 1
            border.color: activeFocus ? Theme.accent : Theme.outline
            activeFocusOnTab: true
            Accessible.role: Accessible.ComboBox
            Accessible.name: I18n.t("ai_agent_category_title") + ": " + (page.controller ? page.controller.categoryName : "")
            Accessible.onPressAction: page.openCategories()
            Keys.onReturnPressed: page.openCategories()
            Keys.onSpacePressed: page.openCategories()
            Text {
                x: Theme.spacingMedium
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 2 * Theme.spacingMedium - 24
                textFormat: Text.PlainText
                elide: Text.ElideRight
                text: page.controller ? page.controller.categoryName : ""
                color: Theme.textPrimary
                font.pixelSize: Theme.fontBodyMedium
                Accessible.ignored: true
            }
            TintedSvgIcon {
                anchors.right: parent.right
                anchors.rightMargin: Theme.spacingMedium
                anchors.verticalCenter: parent.verticalCenter
                asset: "assets/icons/chevron_down.svg"
                color: Theme.textMuted
            }
            TapHandler { onTapped: page.openCategories() }
        }
    }
    function openCategories() {
        const rows = [{ value: "0", label: I18n.t("ai_agent_category_root"), depth: 0, divider: true,
                        selected: controller.categoryId === "0" || controller.categoryId === "" }]
        for (const r of controller.categoryRows)
            rows.push({ value: r.id, label: r.name, depth: r.depth, selected: r.id === controller.categoryId })
        categorySheet.rows = rows
        categorySheet.open()
    }
    AgentChoiceSheet {
        id: categorySheet
        objectName: "agentCategorySheet"
        title: I18n.t("ai_agent_category_select")
        onPicked: value => { page.controller.selectCategory(value); close(); categoryField.forceActiveFocus() }
    }

    // ---- kind of agent
    Text {
        textFormat: Text.PlainText
        text: I18n.t("ai_agent_provider_type")
        color: Theme.textSecondary
        font.pixelSize: Theme.fontBodySmall
        Accessible.ignored: true
    }
    Flow {
        width: page.contentWidth
        spacing: 0
        Repeater {
            model: page.typeChoices()
            delegate: AppButton {
                id: segment
                required property var modelData
                objectName: "agentEditType-" + modelData.type
                checkable: true
                checked: page.type === modelData.type
                // Its border marks the keyboard focus.
                ringed: false
                text: modelData.label
                flat: true
                font.pixelSize: Theme.fontBodyMedium
                font.capitalization: Font.MixedCase
                Accessible.role: Accessible.RadioButton
                // Qt 6.4 gives a Control its type's role once a screen reader runs.
                Accessible.onRoleChanged: Accessible.role = Accessible.RadioButton
                Accessible.name: text
                Accessible.checked: checked
                onClicked: { page.controller.providerType = modelData.type; checked = Qt.binding(() => page.type === segment.modelData.type) }
                background: Rectangle {
                    implicitHeight: 40
                    color: segment.checked ? Qt.alpha(Theme.accent, 0.12) : Theme.surface
                    border.color: segment.visualFocus ? Theme.accent : Theme.outline
                    border.width: segment.visualFocus ? 2 : 1
                }
                contentItem: Text {
                    textFormat: Text.PlainText
                    text: segment.text
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    color: segment.checked ? Theme.accent : Theme.textPrimary
                    font: segment.font
                    Accessible.ignored: true
                }
            }
        }
    }

    function typeChoices() {
        const keys = ["ai_provider_remote", "ai_provider_local", "ai_provider_agent_api", "ai_provider_voice"]
        const count = controller && (controller.voiceOffered || type === 4) ? 4 : 3
        const out = []
        for (let i = 0; i < count; ++i) out.push({ type: i + 1, label: I18n.t(keys[i]) })
        return out
    }

    // ---- the kind's fields
    AgentFormField {
        objectName: "agentEditModelProvider"
        visible: page.type === 1
        width: page.contentWidth
        label: I18n.t("ai_agent_model_provider")
        placeholder: I18n.t("ai_agent_model_provider_hint")
        text: page.controller ? page.controller.modelProvider : ""
        onEdited: text => page.controller.modelProvider = text
    }
    Column {
        visible: page.type === 1
        width: page.contentWidth
        spacing: 4
        Text {
            textFormat: Text.PlainText
            text: I18n.t("ai_agent_system_prompt")
            color: Theme.textSecondary
            font.pixelSize: Theme.fontBodySmall
            Accessible.ignored: true
        }
        TextArea {
            objectName: "agentEditSystemPrompt"
            width: parent.width
            height: Math.min(Math.max(implicitHeight, 2 * 22 + topPadding + bottomPadding), 5 * 22 + topPadding + bottomPadding)
            wrapMode: TextEdit.Wrap
            textFormat: TextEdit.PlainText
            placeholderText: I18n.t("ai_agent_system_prompt_hint")
            text: page.controller ? page.controller.systemPrompt : ""
            Accessible.name: I18n.t("ai_agent_system_prompt")
            Keys.onTabPressed: event => { nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason); event.accepted = true }
            Keys.onBacktabPressed: event => { nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason); event.accepted = true }
            onTextChanged: if (page.controller && activeFocus) page.controller.systemPrompt = text
        }
    }
    AgentFormField {
        objectName: "agentEditLocalEndpoint"
        visible: page.type === 2
        width: page.contentWidth
        label: I18n.t("ai_agent_local_endpoint")
        placeholder: I18n.t("ai_agent_local_endpoint_hint")
        error: page.errors.localEndpoint || ""
        text: page.controller ? page.controller.localEndpoint : ""
        onEdited: text => page.controller.localEndpoint = text
    }
    AgentFormField {
        objectName: "agentEditLocalModel"
        visible: page.type === 2
        width: page.contentWidth
        label: I18n.t("ai_agent_model_name")
        placeholder: I18n.t("ai_agent_model_name_hint")
        text: page.controller ? page.controller.localModelName : ""
        onEdited: text => page.controller.localModelName = text
    }
    Rectangle {
        id: contextEntry
        objectName: "agentEditContextFile"
        visible: page.type === 2
        width: page.contentWidth
        height: contextTexts.height + 2 * Theme.spacingMedium
        radius: 8
        color: contextHover.hovered ? Theme.surfaceMuted : Theme.surface
        border.width: activeFocus ? 2 : 1
        border.color: activeFocus ? Theme.accent : Theme.outline
        activeFocusOnTab: true
        Accessible.role: Accessible.Button
        Accessible.name: I18n.t("ai_agent_context_file")
        Accessible.description: I18n.t("ai_agent_context_file_hint")
        Accessible.onPressAction: page.controller.openContextFile()
        Keys.onReturnPressed: page.controller.openContextFile()
        Keys.onSpacePressed: page.controller.openContextFile()
        TintedSvgIcon {
            id: contextIcon
            x: Theme.spacingMedium
            anchors.verticalCenter: parent.verticalCenter
            asset: "assets/icons/file.svg"
            color: Theme.accent
        }
        Column {
            id: contextTexts
            anchors.left: contextIcon.right
            anchors.leftMargin: Theme.spacingMedium
            anchors.right: parent.right
            anchors.rightMargin: 40
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            Text {
                width: parent.width
                textFormat: Text.PlainText
                text: I18n.t("ai_agent_context_file")
                color: Theme.textPrimary
                font.pixelSize: Theme.fontBodyLarge
                Accessible.ignored: true
            }
            Text {
                width: parent.width
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                text: I18n.t("ai_agent_context_file_hint")
                color: Theme.textSecondary
                font.pixelSize: Theme.fontBodySmall
                Accessible.ignored: true
            }
        }
        TintedSvgIcon {
            anchors.right: parent.right
            anchors.rightMargin: Theme.spacingMedium
            anchors.verticalCenter: parent.verticalCenter
            asset: "assets/icons/chevron_right.svg"
            color: Theme.textMuted
        }
        HoverHandler { id: contextHover }
        TapHandler { onTapped: page.controller.openContextFile() }
    }
    AgentVoiceSettingsSection {
        visible: page.type === 4
        width: page.contentWidth
        editor: page.controller
    }

    // ---- step 2 of an agent API agent: install and connect
    AgentStepCard {
        objectName: page.hasId ? "agent-api-step-2-ready" : "agent-api-step-2-locked"
        visible: page.type === 3
        width: page.contentWidth
        number: 2
        title: I18n.t("ai_agent_step_install_title")
        status: page.hasId ? I18n.t("ai_agent_step_install_hint") : I18n.t("ai_agent_step_install_pending")
        locked: !page.hasId

        Column {
            visible: page.hasId
            width: parent.width
            spacing: 12
            Column {
                width: parent.width
                spacing: 4
                Text {
                    textFormat: Text.PlainText
                    text: I18n.t("ai_agent_api_install_type_label")
                    color: Theme.textSecondary
                    font.pixelSize: Theme.fontBodySmall
                    Accessible.ignored: true
                }
                Rectangle {
                    id: installField
                    objectName: "agent_api_install_type_field-" + (page.hasGuide ? page.guide.type : "")
                    width: parent.width
                    height: 44
                    radius: 8
                    color: Theme.surface
                    border.width: activeFocus ? 2 : 1
                    border.color: activeFocus ? Theme.accent : Theme.outline
                    activeFocusOnTab: true
                    Accessible.role: Accessible.ComboBox
                    Accessible.name: I18n.t("ai_agent_api_install_type_label") + ": " + (page.hasGuide ? page.guide.label : installHint.text)
                    Accessible.onPressAction: page.openGuides()
                    Keys.onReturnPressed: page.openGuides()
                    Keys.onSpacePressed: page.openGuides()
                    Text {
                        id: installHint
                        x: Theme.spacingMedium
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width - 2 * Theme.spacingMedium - 24
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        text: page.hasGuide ? page.guide.label
                            : page.controller && page.controller.installGuidesLoading ? I18n.t("ai_agent_api_install_type_loading")
                            : I18n.t("ai_agent_api_install_type_hint")
                        color: page.hasGuide ? Theme.textPrimary : Theme.textHint
                        font.pixelSize: Theme.fontBodyMedium
                        Accessible.ignored: true
                    }
                    TintedSvgIcon {
                        anchors.right: parent.right
                        anchors.rightMargin: Theme.spacingMedium
                        anchors.verticalCenter: parent.verticalCenter
                        asset: "assets/icons/chevron_down.svg"
                        color: Theme.textMuted
                    }
                    TapHandler { onTapped: page.openGuides() }
                }
            }
            Row {
                spacing: 6
                width: parent.width
                TintedSvgIcon { width: 16; height: 16; asset: "assets/icons/info.svg"; color: Qt.alpha(Theme.textPrimary, 0.6) }
                Text {
                    width: parent.width - 22
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    text: I18n.t("ai_agent_api_install_type_auto_note")
                    color: Qt.alpha(Theme.textPrimary, 0.6)
                    font.pixelSize: 12
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
            Text {
                visible: !page.hasGuide
                width: parent.width
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                text: page.controller && page.controller.installGuidesLoading ? I18n.t("ai_agent_api_install_type_loading") : I18n.t("ai_agent_api_install_type_unavailable")
                color: Theme.textSecondary
                font.pixelSize: Theme.fontBodyMedium
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Text {
                visible: page.hasGuide && page.guide.intro !== ""
                width: parent.width
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                text: page.hasGuide ? page.guide.intro : ""
                color: Qt.alpha(Theme.textPrimary, 0.7)
                font.pixelSize: 13
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Row {
                visible: page.hasGuide && page.guide.isLink === true
                spacing: Theme.spacingSmall
                width: parent.width
                AgentTextButton {
                    objectName: "agentGuideLinkText"
                    width: Math.min(implicitWidth, parent.width - 48)
                    text: page.hasGuide ? page.guide.linkText : ""
                    font.underline: true
                    onClicked: page.controller.openGuideLinkFromPage()
                }
                TitleBarButton {
                    objectName: "agent_api_install_guide_link_button"
                    iconAsset: "assets/icons/open_external.svg"
                    label: page.hasGuide ? page.guide.linkText : ""
                    onActivated: page.controller.openGuideLinkFromPage()
                }
            }
            AgentKeyRow {
                visible: page.hasGuide && page.guide.isLink !== true
                width: parent.width
                value: page.hasGuide ? page.guide.content : ""
                copyKey: "agent_api_install_guide_copy_button"
                onCopyRequested: text => page.controller.copy(text)
            }
            AgentKeyRow {
                objectName: "agentApiIdRow"
                width: parent.width
                label: I18n.t("ai_agent_api_agent_id")
                value: page.controller ? page.controller.agentIdText : ""
                onCopyRequested: text => page.controller.copy(text)
            }
            AgentKeyRow {
                objectName: "agentApiEndpointRow"
                width: parent.width
                label: I18n.t("ai_agent_api_endpoint")
                value: page.controller ? page.controller.apiEndpoint : ""
                onCopyRequested: text => page.controller.copy(text)
            }
            AgentKeyRow {
                objectName: "agentApiKeyRow"
                width: parent.width
                label: I18n.t("ai_agent_api_key")
                value: page.controller ? page.controller.apiKeyShown : ""
                copyText: page.controller ? page.controller.apiKey : ""
                onCopyRequested: text => page.controller.copy(text)
            }
            Flow {
                visible: page.controller !== null && page.controller.isEditing && page.hasId
                width: parent.width
                spacing: 12
                AgentTextButton {
                    objectName: "agentApiRotate"
                    text: I18n.t("ai_agent_api_rotate")
                    iconAsset: "assets/icons/refresh.svg"
                    waiting: page.saving
                    onClicked: page.controller.rotateKey()
                }
                AgentTextButton {
                    objectName: "agentApiCopyAll"
                    text: I18n.t("ai_agent_api_copy_all")
                    iconAsset: "assets/icons/copy.svg"
                    enabled: page.controller !== null && page.controller.copyAllText !== ""
                    onClicked: page.controller.copyAll()
                }
            }
        }
    }
    function openGuides() {
        if (!controller || controller.installGuideRows.length === 0) return
        const rows = []
        for (const g of controller.installGuideRows)
            rows.push({ value: g.type, label: g.label, detail: g.intro, depth: 0, selected: g.selected })
        guideSheet.rows = rows
        guideSheet.open()
    }
    AgentChoiceSheet {
        id: guideSheet
        objectName: "agentGuideSheet"
        title: I18n.t("ai_agent_api_install_type_hint")
        onPicked: value => { page.controller.selectInstallTypeFromSheet(value); close(); installField.forceActiveFocus() }
    }

    // ---- danger zone
    Rectangle {
        objectName: "agentDangerZone"
        visible: page.hasId
        width: page.contentWidth
        height: danger.height + 2 * Theme.spacingLarge
        radius: 14
        color: Qt.alpha(Theme.destructive, 0.04)
        border.color: Qt.alpha(Theme.destructive, 0.25)
        Column {
            id: danger
            x: Theme.spacingLarge
            y: Theme.spacingLarge
            width: parent.width - 2 * Theme.spacingLarge
            spacing: Theme.spacingSmall
            Text {
                width: parent.width
                textFormat: Text.PlainText
                text: I18n.t("ai_agent_danger_zone")
                color: Theme.destructive
                font.pixelSize: Theme.fontBodyLarge
                font.weight: Font.Bold
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Text {
                width: parent.width
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                text: I18n.t("ai_agents_delete_confirm")
                color: Theme.textSecondary
                font.pixelSize: Theme.fontBodyMedium
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            AgentTextButton {
                objectName: "agentEditDelete"
                height: 36
                text: I18n.t("ai_agent_delete")
                iconAsset: "assets/icons/delete.svg"
                tint: Theme.destructive
                waiting: page.saving
                onClicked: page.controller.deleteAgent()
                Rectangle {
                    anchors.fill: parent
                    radius: Theme.radiusSmall
                    color: Theme.transparent
                    border.color: Qt.alpha(Theme.destructive, 0.5)
                }
            }
        }
    }
}
