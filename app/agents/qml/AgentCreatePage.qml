pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Nolu
import Nolu.Agents

// "/agent/create": step 0 chooses the kind of agent, step 1 asks only for
// what that kind needs, with an optional introduction; "Create and
// continue" goes on to the new agent's setup guide.
AgentAccessPageFrame {
    id: page
    objectName: "agentCreatePage"
    property AgentCreateController controller: route ? route.object("agentCreateController") : null
    readonly property int step: controller ? controller.step : 0
    readonly property int type: controller ? controller.providerType : 0
    readonly property var errors: controller ? controller.errors : ({})
    readonly property var types: [
        { type: 3, title: I18n.t("ai_agent_create_api_title"), desc: I18n.t("ai_agent_create_api_desc"), icon: "assets/icons/terminal.svg", recommended: true },
        { type: 1, title: I18n.t("ai_agent_create_remote_title"), desc: I18n.t("ai_agent_create_remote_desc"), icon: "assets/icons/globe.svg", recommended: false },
        { type: 2, title: I18n.t("ai_agent_create_local_title"), desc: I18n.t("ai_agent_create_local_desc"), icon: "assets/icons/computer.svg", recommended: false },
        { type: 4, title: I18n.t("ai_agent_create_voice_title"), desc: I18n.t("ai_agent_create_voice_desc"), icon: "assets/icons/call.svg", recommended: false }
    ]
    readonly property var chosen: types[type === 2 ? 2 : type === 1 ? 1 : type === 4 ? 3 : 0]
    title: step === 0 ? I18n.t("ai_agent_create") : I18n.t("ai_agent_create_required_title")
    handlesBack: step === 1
    onBackRequested: controller.backToTypeChoice()
    onStepChanged: focusLater.restart()
    Timer {
        id: focusLater
        interval: 0
        onTriggered: page.focusFirst()
    }
    function focusFirst() {
        if (step === 0 && typeRepeater.count > 0) typeRepeater.itemAt(0).forceActiveFocus()
        else if (step === 1) nameField.input.forceActiveFocus()
    }
    Component.onCompleted: focusFirst()

    bottomBar: Rectangle {
        width: page.width
        height: page.step === 1 ? 48 + 2 * Theme.spacingMedium : 0
        visible: page.step === 1
        color: Theme.surface
        Rectangle { width: parent.width; height: 1; color: Theme.border }
        AgentFilledButton {
            objectName: "agent-create-submit"
            anchors.centerIn: parent
            width: Math.min(parent.width - 2 * Theme.pagePadding, 720)
            height: 48
            text: page.controller && page.controller.submitting ? I18n.t("common_saving") : I18n.t("ai_agent_create_and_continue")
            iconAsset: "assets/icons/arrow.svg"
            busy: page.controller !== null && page.controller.submitting
            enabled: page.controller !== null
            onClicked: page.controller.submitForm()
        }
    }

    // ---- step 0: the kind of agent
    Text {
        visible: page.step === 0
        width: page.contentWidth
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        text: I18n.t("ai_agent_create_choose_title")
        color: Theme.textPrimary
        font.pixelSize: Theme.fontTitleMedium
        font.weight: Font.Bold
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    Text {
        visible: page.step === 0
        width: page.contentWidth
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        text: I18n.t("ai_agent_create_choose_hint")
        color: Theme.textSecondary
        font.pixelSize: Theme.fontBodyMedium
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    Repeater {
        id: typeRepeater
        model: page.step === 0 ? page.types : []
        delegate: Rectangle {
            id: card
            required property var modelData
            objectName: "agent-create-type-" + modelData.type
            width: page.contentWidth
            height: Math.max(76, cardText.height + 2 * Theme.spacingLarge)
            radius: 16
            color: hover.hovered ? Theme.surfaceMuted : Theme.surface
            border.width: activeFocus ? 2 : 1
            border.color: activeFocus ? Theme.accent : modelData.recommended ? Qt.alpha(Theme.accent, 0.45) : Theme.outline
            activeFocusOnTab: true
            Accessible.role: Accessible.Button
            Accessible.name: modelData.title + (modelData.recommended ? ", " + I18n.t("ai_agent_create_recommended") : "")
            Accessible.description: modelData.desc
            Accessible.onPressAction: page.controller.selectType(card.modelData.type)
            Keys.onReturnPressed: page.controller.selectType(modelData.type)
            Keys.onEnterPressed: page.controller.selectType(modelData.type)
            Keys.onSpacePressed: page.controller.selectType(modelData.type)
            Rectangle {
                id: tile
                x: Theme.spacingLarge
                anchors.verticalCenter: parent.verticalCenter
                width: 44
                height: 44
                radius: 12
                color: Theme.accentSurface
                TintedSvgIcon { anchors.centerIn: parent; asset: card.modelData.icon; color: Theme.accent }
            }
            Column {
                id: cardText
                anchors.left: tile.right
                anchors.leftMargin: Theme.spacingMedium
                anchors.right: chevron.left
                anchors.rightMargin: Theme.spacingSmall
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                Row {
                    spacing: Theme.spacingSmall
                    Text {
                        textFormat: Text.PlainText
                        text: card.modelData.title
                        color: Theme.textPrimary
                        font.pixelSize: Theme.fontBodyLarge
                        font.weight: Font.Bold
                        Accessible.ignored: true
                    }
                    AgentStatusChip {
                        visible: card.modelData.recommended
                        anchors.verticalCenter: parent.verticalCenter
                        text: I18n.t("ai_agent_create_recommended")
                        Accessible.ignored: true
                    }
                }
                Text {
                    width: parent.width
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    text: card.modelData.desc
                    color: Theme.textSecondary
                    font.pixelSize: Theme.fontBodySmall
                    Accessible.ignored: true
                }
            }
            TintedSvgIcon {
                id: chevron
                anchors.right: parent.right
                anchors.rightMargin: Theme.spacingLarge
                anchors.verticalCenter: parent.verticalCenter
                asset: "assets/icons/chevron_right.svg"
                color: Theme.textMuted
            }
            HoverHandler { id: hover }
            TapHandler { onTapped: page.controller.selectType(card.modelData.type) }
        }
    }

    // ---- step 1: what the chosen kind needs
    Rectangle {
        visible: page.step === 1
        width: page.contentWidth
        height: 64
        radius: 16
        color: Theme.surface
        border.color: Theme.outline
        Rectangle {
            id: chosenTile
            x: Theme.spacingMedium
            anchors.verticalCenter: parent.verticalCenter
            width: 40
            height: 40
            radius: 12
            color: Theme.accentSurface
            TintedSvgIcon { anchors.centerIn: parent; asset: page.chosen.icon; color: Theme.accent }
        }
        Text {
            anchors.left: chosenTile.right
            anchors.leftMargin: Theme.spacingMedium
            anchors.right: changeType.left
            anchors.verticalCenter: parent.verticalCenter
            textFormat: Text.PlainText
            elide: Text.ElideRight
            text: page.chosen.title
            color: Theme.textPrimary
            font.pixelSize: Theme.fontBodyLarge
            font.weight: Font.Bold
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        AgentTextButton {
            id: changeType
            objectName: "agent-create-change-type"
            anchors.right: parent.right
            anchors.rightMargin: Theme.spacingSmall
            anchors.verticalCenter: parent.verticalCenter
            text: I18n.t("ai_agent_create_change_type")
            onClicked: page.controller.backToTypeChoice()
        }
    }
    Text {
        visible: page.step === 1
        width: page.contentWidth
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        text: I18n.t("ai_agent_create_required_hint")
        color: Theme.textSecondary
        font.pixelSize: Theme.fontBodyMedium
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    AgentFormField {
        id: nameField
        objectName: "agent-create-name-field"
        visible: page.step === 1
        width: page.contentWidth
        label: I18n.t("ai_agent_name")
        placeholder: I18n.t("ai_agent_name_hint")
        maximumLength: 100
        error: page.errors.name || ""
        text: page.controller ? page.controller.name : ""
        onEdited: text => page.controller.name = text
    }
    AgentFormField {
        objectName: "agent-create-remote-provider-field"
        visible: page.step === 1 && page.type === 1
        width: page.contentWidth
        label: I18n.t("ai_agent_model_provider")
        placeholder: I18n.t("ai_agent_model_provider_hint")
        text: page.controller ? page.controller.modelProvider : ""
        onEdited: text => page.controller.modelProvider = text
    }
    Column {
        visible: page.step === 1 && page.type === 1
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
            objectName: "agent-create-prompt-field"
            width: parent.width
            height: Math.min(Math.max(implicitHeight, 3 * 22 + topPadding + bottomPadding), 5 * 22 + topPadding + bottomPadding)
            wrapMode: TextEdit.Wrap
            textFormat: TextEdit.PlainText
            placeholderText: I18n.t("ai_agent_system_prompt_hint")
            text: page.controller ? page.controller.systemPrompt : ""
            Accessible.name: I18n.t("ai_agent_system_prompt")
            onTextChanged: if (page.controller && activeFocus) page.controller.systemPrompt = text
        }
    }
    AgentFormField {
        objectName: "agent-create-local-endpoint-field"
        visible: page.step === 1 && page.type === 2
        width: page.contentWidth
        label: I18n.t("ai_agent_local_endpoint")
        placeholder: I18n.t("ai_agent_local_endpoint_hint")
        error: page.errors.localEndpoint || ""
        text: page.controller ? page.controller.localEndpoint : ""
        onEdited: text => page.controller.localEndpoint = text
    }
    AgentFormField {
        objectName: "agent-create-local-model-field"
        visible: page.step === 1 && page.type === 2
        width: page.contentWidth
        label: I18n.t("ai_agent_model_name")
        placeholder: I18n.t("ai_agent_model_name_hint")
        text: page.controller ? page.controller.localModelName : ""
        onEdited: text => page.controller.localModelName = text
    }
    Rectangle {
        visible: page.step === 1 && page.type === 3
        width: page.contentWidth
        height: apiHint.implicitHeight + 2 * Theme.spacingMedium
        radius: 8
        color: Qt.alpha(Theme.accent, 0.06)
        border.color: Qt.alpha(Theme.accent, 0.25)
        Text {
            id: apiHint
            x: Theme.spacingMedium
            y: Theme.spacingMedium
            width: parent.width - 2 * Theme.spacingMedium
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            text: I18n.t("ai_agent_create_api_next_hint")
            color: Theme.textSecondary
            font.pixelSize: Theme.fontBodyMedium
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
    Column {
        visible: page.step === 1 && page.type === 4
        width: page.contentWidth
        spacing: 4
        Text {
            textFormat: Text.PlainText
            text: I18n.t("ai_voice_model_label")
            color: Theme.textSecondary
            font.pixelSize: Theme.fontBodySmall
            Accessible.ignored: true
        }
        BusyIndicator {
            visible: page.controller !== null && page.controller.voiceModelsLoading
            running: visible
            Accessible.name: I18n.t("a11y_agents_loading")
        }
        AppComboBox {
            id: voiceModel
            objectName: "agent-create-voice-model-field"
            visible: page.controller !== null && !page.controller.voiceModelsLoading
            width: parent.width
            model: page.controller ? page.controller.voiceModels : []
            textRole: "label"
            valueRole: "id"
            currentIndex: {
                const rows = page.controller ? page.controller.voiceModels : []
                for (let i = 0; i < rows.length; ++i)
                    if (rows[i].id === (page.controller ? page.controller.selectedVoiceModelId : "")) return i
                return -1
            }
            Accessible.name: I18n.t("ai_voice_model_label")
            onActivated: index => page.controller.selectVoiceModel(valueAt(index))
        }
        AgentTextButton {
            objectName: "agent-create-voice-retry"
            visible: page.controller !== null && !page.controller.voiceModelsLoading && page.controller.voiceModels.length === 0
            text: I18n.t("common_retry")
            iconAsset: "assets/icons/refresh.svg"
            onClicked: page.controller.retryVoiceModels()
        }
        Text {
            visible: (page.errors.voiceModel || "") !== ""
            width: parent.width
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            text: page.errors.voiceModel || ""
            color: Theme.error
            font.pixelSize: Theme.fontBodySmall
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
    AgentFormField {
        objectName: "agent-create-voice-key-field"
        visible: page.step === 1 && page.type === 4
        width: page.contentWidth
        secret: true
        label: I18n.t("ai_voice_api_key_label")
        placeholder: I18n.t("ai_voice_api_key_hint")
        error: page.errors.voiceApiKey || ""
        text: page.controller ? page.controller.voiceApiKey : ""
        onEdited: text => page.controller.voiceApiKey = text
    }
    // The optional profile.
    Rectangle {
        objectName: "agent-create-optional-profile-toggle"
        visible: page.step === 1
        width: page.contentWidth
        height: 60
        radius: 12
        color: toggleHover.hovered ? Theme.surfaceMuted : Theme.surface
        border.width: activeFocus ? 2 : 1
        border.color: activeFocus ? Theme.accent : Theme.outline
        activeFocusOnTab: true
        readonly property bool expanded: page.controller !== null && page.controller.optionalProfileExpanded
        Accessible.role: Accessible.Button
        Accessible.name: I18n.t("ai_agent_create_optional_profile")
        Accessible.description: I18n.t("ai_agent_create_optional_profile_hint")
        Accessible.onPressAction: page.controller.optionalProfileExpanded = !expanded
        Keys.onSpacePressed: page.controller.optionalProfileExpanded = !expanded
        Keys.onReturnPressed: page.controller.optionalProfileExpanded = !expanded
        Column {
            anchors.left: parent.left
            anchors.leftMargin: Theme.spacingLarge
            anchors.right: profileChevron.left
            anchors.verticalCenter: parent.verticalCenter
            Text {
                textFormat: Text.PlainText
                text: I18n.t("ai_agent_create_optional_profile")
                color: Theme.textPrimary
                font.pixelSize: Theme.fontBodyLarge
                Accessible.ignored: true
            }
            Text {
                textFormat: Text.PlainText
                text: I18n.t("ai_agent_create_optional_profile_hint")
                color: Theme.textSecondary
                font.pixelSize: Theme.fontBodySmall
                Accessible.ignored: true
            }
        }
        TintedSvgIcon {
            id: profileChevron
            anchors.right: parent.right
            anchors.rightMargin: Theme.spacingLarge
            anchors.verticalCenter: parent.verticalCenter
            asset: parent.expanded ? "assets/icons/chevron_up.svg" : "assets/icons/chevron_down.svg"
            color: Theme.textMuted
        }
        HoverHandler { id: toggleHover }
        TapHandler { onTapped: page.controller.optionalProfileExpanded = !parent.expanded }
    }
    // Labelled as the other fields: its hint went once something was typed.
    Column {
        visible: page.step === 1 && page.controller !== null && page.controller.optionalProfileExpanded
        width: page.contentWidth
        spacing: 4
        Text {
            objectName: "agent-create-introduction-label"
            textFormat: Text.PlainText
            text: I18n.t("ai_agent_introduction")
            color: Theme.textSecondary
            font.pixelSize: Theme.fontBodySmall
            Accessible.ignored: true
        }
        TextArea {
            objectName: "agent-create-introduction-field"
            width: parent.width
            height: Math.min(Math.max(implicitHeight, 2 * 22 + topPadding + bottomPadding), 4 * 22 + topPadding + bottomPadding)
            wrapMode: TextEdit.Wrap
            textFormat: TextEdit.PlainText
            placeholderText: I18n.t("ai_agent_introduction_hint")
            text: page.controller ? page.controller.introduction : ""
            Accessible.name: I18n.t("ai_agent_introduction")
            onTextChanged: {
                if (length > 3072) remove(3072, length)
                if (page.controller && activeFocus) page.controller.introduction = text
            }
        }
    }
}
