pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Nolu

// The voice settings of a voice agent's edit form. It keeps nothing of its
// own: every value is read from and written to `editor` (the edit page's
// controller), whose save runs the same checks and sends what is set here.
// What it reads of `editor`: voiceModels [{id, label}], voiceModelsLoading,
// selectedVoiceOptionId, voiceModelName, voiceId, voicePresets [{id,
// label}], voiceApiKey, voiceApiKeyHint, systemPrompt, welcomeByLocale,
// maxCallSeconds, dailyCallLimit, allowVisitor, saving, canStartTestCall,
// errors {voiceModel, voiceModelName, voiceApiKey}; what it calls:
// applyVoiceModelOption(id), startTestCall().
Column {
    id: section
    objectName: "agentVoiceSettingsSection"
    property var editor: null
    readonly property var errors: editor && editor.errors ? editor.errors : ({})
    readonly property var models: editor ? editor.voiceModels : []
    readonly property var presets: editor ? editor.voicePresets : []
    // The voice list's value: the preset with exactly this id, else the hand-typed entry.
    readonly property string presetValue: {
        const id = (editor ? editor.voiceId : "").trim()
        for (let i = 0; i < presets.length; ++i) if (presets[i].id === id) return id
        return "__custom__"
    }
    readonly property var presetRows: {
        const rows = []
        for (let i = 0; i < presets.length; ++i)
            rows.push({ value: presets[i].id, text: presets[i].id + "\uFF08" + presets[i].label + "\uFF09" })
        rows.push({ value: "__custom__", text: I18n.t("ai_voice_custom_voice") })
        return rows
    }
    spacing: Theme.spacingMedium

    component FieldLabel: Text {
        textFormat: Text.PlainText
        color: Theme.textSecondary
        font.pixelSize: Theme.fontBodySmall
        Accessible.ignored: true
    }
    component FieldError: Text {
        property string message: ""
        visible: message !== ""
        width: section.width
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        text: message
        color: Theme.error
        font.pixelSize: Theme.fontBodySmall
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    // 1. the voice model
    Column {
        width: section.width
        spacing: 4
        FieldLabel { text: I18n.t("ai_voice_model_label") }
        AppComboBox {
            id: modelBox
            objectName: "voice_model_field"
            visible: section.models.length > 0
            width: parent.width
            model: section.models
            textRole: "label"
            valueRole: "id"
            currentIndex: {
                const id = section.editor ? section.editor.selectedVoiceOptionId : ""
                for (let i = 0; i < section.models.length; ++i) if (section.models[i].id === id) return i
                return -1
            }
            displayText: currentIndex >= 0 ? currentText : ""
            Accessible.name: I18n.t("ai_voice_model_label")
            Accessible.description: section.errors.voiceModel || ""
            onActivated: index => section.editor.applyVoiceModelOption(valueAt(index))
        }
        ProgressBar {
            objectName: "voice_model_loading"
            visible: section.models.length === 0 && section.editor !== null && section.editor.voiceModelsLoading
            width: parent.width
            indeterminate: true
            Accessible.name: I18n.t("a11y_agents_loading")
        }
        Text {
            objectName: "voice_model_empty"
            visible: section.models.length === 0 && section.editor !== null && !section.editor.voiceModelsLoading
            width: parent.width
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            text: I18n.t("ai_voice_model_empty")
            color: Theme.textMuted
            font.pixelSize: Theme.fontBodySmall
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        FieldError { message: modelBox.visible ? (section.errors.voiceModel || "") : "" }
    }

    // 2. the model name
    AgentFormField {
        objectName: "voice_model_name_field"
        width: section.width
        label: I18n.t("ai_voice_model_name_label")
        error: section.errors.voiceModelName || ""
        text: section.editor ? section.editor.voiceModelName : ""
        onEdited: text => section.editor.voiceModelName = text
    }
    Text {
        width: section.width
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        text: I18n.t("ai_voice_model_name_hint")
        color: Theme.textMuted
        font.pixelSize: Theme.fontCaption
        Accessible.ignored: true
    }

    // 3. the voice
    Column {
        visible: section.presets.length > 0
        width: section.width
        spacing: 4
        FieldLabel { text: I18n.t("ai_voice_voice_label") }
        AppComboBox {
            id: presetBox
            // Keyed by the model option, so each option starts fresh.
            objectName: "voice_preset_" + (section.editor ? section.editor.selectedVoiceOptionId : "")
            width: parent.width
            model: section.presetRows
            textRole: "text"
            valueRole: "value"
            currentIndex: {
                for (let i = 0; i < section.presetRows.length; ++i)
                    if (section.presetRows[i].value === section.presetValue) return i
                return -1
            }
            Accessible.name: I18n.t("ai_voice_voice_label")
            onActivated: index => {
                const value = valueAt(index)
                section.editor.voiceId = value === "__custom__" ? "" : value
                if (value === "__custom__") customVoice.input.forceActiveFocus()
            }
        }
    }
    AgentFormField {
        id: customVoice
        objectName: "voice_custom_voice_field"
        visible: section.presets.length === 0 || section.presetValue === "__custom__"
        width: section.width
        label: section.presets.length > 0 ? I18n.t("ai_voice_custom_voice_hint") : I18n.t("ai_voice_voice_label")
        placeholder: "alloy"
        text: section.editor ? section.editor.voiceId : ""
        onEdited: text => section.editor.voiceId = text
    }

    // 4. the voice service's key: hidden as typed; a stored one shows only its hint
    AgentFormField {
        objectName: "voice_api_key_field"
        width: section.width
        secret: true
        label: I18n.t("ai_voice_api_key_label")
        readonly property string storedHint: section.editor ? (section.editor.voiceApiKeyHint || "").trim() : ""
        placeholder: storedHint !== "" ? I18n.t("ai_voice_api_key_set_hint").arg(storedHint) : I18n.t("ai_voice_api_key_hint")
        error: section.errors.voiceApiKey || ""
        text: section.editor ? section.editor.voiceApiKey : ""
        onEdited: text => section.editor.voiceApiKey = text
    }

    // 5. the system prompt
    Column {
        width: section.width
        spacing: 4
        FieldLabel { text: I18n.t("ai_agent_system_prompt") }
        TextArea {
            id: prompt
            objectName: "voice_system_prompt_field"
            width: parent.width
            height: Math.min(implicitHeight, 5 * font.pixelSize * 1.4 + topPadding + bottomPadding)
            textFormat: TextEdit.PlainText
            wrapMode: TextEdit.Wrap
            selectByMouse: true
            text: section.editor ? section.editor.systemPrompt : ""
            Accessible.name: I18n.t("ai_agent_system_prompt")
            KeyNavigation.priority: KeyNavigation.BeforeItem
            Keys.onTabPressed: event => { nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason); event.accepted = true }
            Keys.onBacktabPressed: event => { nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason); event.accepted = true }
            onTextChanged: if (section.editor && section.editor.systemPrompt !== text) section.editor.systemPrompt = text
        }
    }

    // 6. the welcome texts per language
    Column {
        width: section.width
        spacing: 4
        FieldLabel { text: I18n.t("ai_voice_welcome_label") }
        LocalizedTextFields {
            objectName: "voice_welcome_fields"
            width: parent.width
            maxLines: 2
            value: section.editor ? section.editor.welcomeByLocale : ({})
            onEdited: value => section.editor.welcomeByLocale = value
        }
    }

    // 7, 8. the call limits: digits only, empty counts as 0
    Row {
        width: section.width
        spacing: Theme.spacingMedium
        AgentFormField {
            objectName: "voice_max_call_seconds_field"
            width: (section.width - parent.spacing) / 2
            label: I18n.t("ai_voice_max_call_seconds")
            placeholder: "0"
            input.validator: RegularExpressionValidator { regularExpression: /[0-9]{0,9}/ }
            input.inputMethodHints: Qt.ImhDigitsOnly
            text: section.editor ? section.editor.maxCallSeconds : ""
            onEdited: text => section.editor.maxCallSeconds = text
        }
        AgentFormField {
            objectName: "voice_daily_call_limit_field"
            width: (section.width - parent.spacing) / 2
            label: I18n.t("ai_voice_daily_call_limit")
            placeholder: "0"
            input.validator: RegularExpressionValidator { regularExpression: /[0-9]{0,9}/ }
            input.inputMethodHints: Qt.ImhDigitsOnly
            text: section.editor ? section.editor.dailyCallLimit : ""
            onEdited: text => section.editor.dailyCallLimit = text
        }
    }

    // 9. visitors
    Item {
        width: section.width
        height: Math.max(visitorSwitch.height, visitorTexts.height)
        Column {
            id: visitorTexts
            anchors.left: parent.left
            anchors.right: visitorSwitch.left
            anchors.rightMargin: Theme.spacingSmall
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            Text {
                width: parent.width
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                text: I18n.t("ai_voice_allow_visitor")
                color: Theme.textPrimary
                font.pixelSize: Theme.fontBodyLarge
                Accessible.ignored: true
            }
            Text {
                width: parent.width
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                text: I18n.t("ai_voice_allow_visitor_hint")
                color: Theme.textSecondary
                font.pixelSize: Theme.fontBodySmall
                Accessible.ignored: true
            }
        }
        PlainSwitch {
            id: visitorSwitch
            objectName: "voice_allow_visitor_switch"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            checked: section.editor !== null && section.editor.allowVisitor
            Accessible.name: I18n.t("ai_voice_allow_visitor")
            Accessible.description: I18n.t("ai_voice_allow_visitor_hint")
            onToggled: section.editor.allowVisitor = checked
        }
    }

    // 10. a test call, once the agent was saved
    AppButton {
        id: testCall
        objectName: "voice_test_call_button"
        // Its border marks the keyboard focus.
        ringed: false
        visible: section.editor !== null && section.editor.canStartTestCall
        width: section.width
        height: 44
        flat: true
        enabled: section.editor !== null
        waiting: section.editor !== null && section.editor.saving
        font.capitalization: Font.MixedCase
        text: I18n.t("ai_voice_test_call")
        Accessible.name: text
        contentItem: Item {
            implicitHeight: 24
            Row {
                anchors.centerIn: parent
                spacing: 8
                TintedSvgIcon {
                    width: 20
                    height: 20
                    anchors.verticalCenter: parent.verticalCenter
                    asset: "assets/icons/call.svg"
                    color: testCall.available ? Theme.accent : Theme.textDisabled
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    textFormat: Text.PlainText
                    text: testCall.text
                    color: testCall.available ? Theme.accent : Theme.textDisabled
                    font: testCall.font
                    Accessible.ignored: true
                }
            }
        }
        background: Rectangle {
            radius: Theme.radiusMedium
            color: testCall.down ? Theme.surfaceMuted : Theme.transparent
            border.width: testCall.visualFocus ? 2 : 1
            border.color: testCall.visualFocus ? Theme.accent : Theme.outline
        }
        onClicked: section.editor.startTestCall()
    }
}
