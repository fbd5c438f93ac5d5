pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Nolu
import Nolu.Settings

// The chat settings card: the default agent, the voice agents (behind their
// feature flags), friend requests, group invites, the font size and the
// chat background. Until the server's values are loaded the server-side
// rows show that (with a retry) and take no edits.
SettingsCard {
    id: card
    objectName: "chatSettingsCard"
    property ChatSettingsSection section: null
    readonly property bool ready: section !== null && section.loaded
    readonly property bool busy: section !== null && section.busy

    Connections {
        target: card.section
        function onCloseSheet(sheet) {
            if (sheet === "agent") agentSheet.close()
            else if (sheet === "friendAdd") friendSheet.close()
            else if (sheet === "allowGroupInvite") inviteSheet.close()
            else if (sheet === "fontSize") fontSheet.close()
            else if (sheet === "background") backgroundSheet.close()
            else if (sheet === "colour") colourSheet.close()
        }
    }

    // The server's values are not there: say so, offer a retry.
    Item {
        objectName: "chatSettingsNotLoaded"
        width: parent.width
        visible: card.section !== null && !card.ready
        height: visible ? notLoadedRow.implicitHeight + 20 : 0
        Row {
            id: notLoadedRow
            x: Theme.spacingMedium
            width: parent.width - 2 * Theme.spacingMedium
            anchors.verticalCenter: parent.verticalCenter
            spacing: Theme.spacingSmall
            SettingsSpinner {
                visible: card.section !== null && !card.section.loadFailed
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                width: parent.width - retry.width - 2 * Theme.spacingSmall - 18
                anchors.verticalCenter: parent.verticalCenter
                text: card.section !== null && card.section.loadFailed ? I18n.t("settings_chat_load_failed")
                                                                       : I18n.t("settings_chat_loading")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: card.section !== null && card.section.loadFailed ? Theme.errorText : Theme.textSecondary
                font.pixelSize: Theme.fontBodyMedium
                Accessible.role: card.section !== null && card.section.loadFailed ? Accessible.AlertMessage
                                                                                  : Accessible.StaticText
                Accessible.name: text
            }
            AppButton {
                id: retry
                objectName: "chatSettingsRetry"
                visible: card.section !== null && card.section.loadFailed
                flat: true
                text: I18n.t("common_retry")
                Accessible.name: text
                font.capitalization: Font.MixedCase
                onClicked: card.section.retryLoad()
            }
        }
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: Theme.divider }
    }

    SettingsRow {
        id: defaultAgentRow
        objectName: "chatSettingsDefaultAgent"
        iconAsset: "assets/icons/nav_ai.svg"
        iconTint: Theme.accent
        title: I18n.t("settings_chat_default_agent")
        value: !card.section ? "" : card.section.defaultAgentName !== "" ? card.section.defaultAgentName
                                                                          : I18n.t("settings_chat_default_agent_none")
        interactive: card.ready
        busy: card.busy
        onActivated: agentSheet.openPicker(0, defaultAgentRow)
    }
    SettingsRow {
        id: voiceDefaultRow
        objectName: "chatSettingsVoiceDefaultAgent"
        visible: card.section !== null && card.section.showVoiceDefaultAgent
        height: visible ? implicitHeight : 0
        iconAsset: "assets/icons/call.svg"
        iconTint: Theme.voiceDelegate
        title: I18n.t("settings_chat_voice_default_agent")
        value: !card.section ? "" : card.section.voiceDefaultAgentName !== ""
                                    ? card.section.voiceDefaultAgentName : I18n.t("settings_chat_voice_default_agent_none")
        interactive: card.ready
        busy: card.busy
        onActivated: agentSheet.openPicker(1, voiceDefaultRow)
    }
    SettingsRow {
        id: voiceBrainRow
        objectName: "chatSettingsVoiceBrain"
        visible: card.section !== null && card.section.showVoiceBrain
        height: visible ? implicitHeight : 0
        iconAsset: "assets/icons/nav_ai.svg"
        iconTint: Theme.info
        title: I18n.t("settings_chat_voice_brain")
        value: !card.section ? "" : card.section.voiceBrainName !== "" ? card.section.voiceBrainName
                                                                        : I18n.t("settings_chat_voice_brain_none")
        interactive: card.ready
        busy: card.busy
        onActivated: agentSheet.openPicker(2, voiceBrainRow)
    }
    SettingsSwitchRow {
        objectName: "chatSettingsVoiceBrainRealtime"
        visible: card.section !== null && card.section.showVoiceBrainRealtime
        height: visible ? implicitHeight : 0
        title: I18n.t("settings_chat_voice_brain_realtime")
        subtitle: card.section && card.section.voiceBrainRealtime ? I18n.t("settings_chat_voice_brain_realtime_on_hint")
                                                                  : I18n.t("settings_chat_voice_brain_realtime_off_hint")
        checked: card.section ? card.section.voiceBrainRealtime : true
        rowToggles: false
        switchEnabled: card.ready && !card.busy
        onToggled: on => card.section.setVoiceBrainRealtime(on)
    }
    SettingsRow {
        id: friendRow
        objectName: "chatSettingsFriendAdd"
        iconAsset: "assets/icons/person_add.svg"
        iconTint: Theme.success
        title: I18n.t("settings_chat_friend_add")
        value: card.section ? I18n.t(card.section.friendAddKey) : ""
        interactive: card.ready
        busy: card.busy
        onActivated: friendSheet.openFrom(friendRow)
    }
    SettingsRow {
        id: inviteRow
        objectName: "chatSettingsAllowGroupInvite"
        iconAsset: "assets/icons/group_add.svg"
        iconTint: Theme.notice
        title: I18n.t("settings_chat_allow_group_invite")
        value: card.section ? I18n.t(card.section.allowGroupInviteKey) : ""
        interactive: card.ready
        busy: card.busy
        onActivated: inviteSheet.openFrom(inviteRow)
    }
    SettingsRow {
        id: fontRow
        objectName: "chatSettingsFontSize"
        iconAsset: "assets/icons/text_size.svg"
        iconTint: Theme.warning
        title: I18n.t("settings_font_size")
        value: card.section && card.section.hasFontSize ? I18n.t(card.section.fontSizeKey) : ""
        interactive: card.section !== null && card.section.hasFontSize
        onActivated: fontSheet.openFrom(fontRow)
    }
    SettingsRow {
        id: backgroundRow
        objectName: "chatSettingsBackground"
        iconAsset: "assets/icons/image.svg"
        iconTint: Theme.activity
        title: I18n.t("settings_chat_background")
        divider: false
        interactive: card.section !== null && card.section.hasBackground && !card.section.backgroundUploading
        busy: card.section !== null && card.section.backgroundUploading
        value: !card.section ? "" : card.section.backgroundUploading ? I18n.t("settings_chat_background_uploading")
                               : card.section.backgroundHasImage ? I18n.t("settings_chat_background_mode_image")
                               : I18n.t("settings_chat_background_mode_color") + " " + card.section.backgroundHex
        onActivated: backgroundSheet.openFrom(backgroundRow)
        Rectangle {
            visible: card.section !== null && !card.section.backgroundUploading && !card.section.backgroundHasImage
            width: 14
            height: 14
            radius: 7
            color: card.section ? card.section.backgroundColor : Theme.surface
            border.color: Theme.borderStrong
            border.width: 1
        }
        TintedSvgIcon {
            visible: card.section !== null && !card.section.backgroundUploading && card.section.backgroundHasImage
            width: 16
            height: 16
            asset: "assets/icons/image.svg"
            color: Theme.textSecondary
        }
    }

    // ---- sheets ----
    SettingsSheet {
        id: agentSheet
        objectName: "agentPickerSheet"
        property int picker: 0
        property var options: []
        readonly property string emptyHint: picker === 1 ? I18n.t("settings_chat_voice_default_agent_empty")
                                            : picker === 2 ? I18n.t("settings_chat_voice_brain_empty") : ""
        title: picker === 0 ? I18n.t("settings_chat_default_agent")
               : picker === 1 ? I18n.t("settings_chat_voice_default_agent") : I18n.t("settings_chat_voice_brain")
        function openPicker(which, row) {
            picker = which
            // The agents offered when the sheet opens; the marks follow the values.
            options = card.section.agentOptions(which)
            openFrom(row)
        }
        Text {
            visible: agentSheet.picker !== 0 && agentSheet.options.length === 0
            width: parent.width
            leftPadding: Theme.spacingLarge
            rightPadding: Theme.spacingLarge
            bottomPadding: Theme.spacingSmall
            text: agentSheet.emptyHint
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.textSecondary
            font.pixelSize: Theme.fontBodyMedium
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        SheetOption {
            objectName: "agentOptionNone"
            text: agentSheet.picker === 0 ? I18n.t("settings_chat_default_agent_none")
                  : agentSheet.picker === 1 ? I18n.t("settings_chat_voice_default_agent_none")
                  : I18n.t("settings_chat_voice_brain_none")
            checked: card.section !== null && card.section.selectionOf(agentSheet.picker) === ""
            available: !card.busy
            onChosen: card.section.chooseAgent(agentSheet.picker, "")
        }
        Repeater {
            model: agentSheet.options
            delegate: SheetOption {
                required property var modelData
                objectName: "agentOption_" + modelData.id
                text: modelData.name
                checked: card.section !== null && card.section.selectionOf(agentSheet.picker) === modelData.id
                available: !card.busy
                onChosen: card.section.chooseAgent(agentSheet.picker, modelData.id)
            }
        }
    }

    SettingsSheet {
        id: friendSheet
        objectName: "friendAddSheet"
        title: I18n.t("settings_chat_friend_add")
        Repeater {
            model: friendSheet.visible && card.section ? card.section.friendAddOptions() : []
            delegate: SheetOption {
                required property var modelData
                text: I18n.t(modelData.textKey)
                checked: modelData.checked
                available: !card.busy
                onChosen: card.section.chooseFriendAdd(modelData.value)
            }
        }
    }

    SettingsSheet {
        id: inviteSheet
        objectName: "allowGroupInviteSheet"
        title: I18n.t("settings_chat_allow_group_invite")
        Repeater {
            model: inviteSheet.visible && card.section ? card.section.allowGroupInviteOptions() : []
            delegate: SheetOption {
                required property var modelData
                text: I18n.t(modelData.textKey)
                checked: modelData.checked
                available: !card.busy
                onChosen: card.section.chooseAllowGroupInvite(modelData.value)
            }
        }
    }

    SettingsSheet {
        id: fontSheet
        objectName: "fontSizeSheet"
        title: I18n.t("settings_font_size")
        Repeater {
            model: fontSheet.visible && card.section ? card.section.fontSizeOptions() : []
            delegate: SheetOption {
                required property var modelData
                text: I18n.t(modelData.textKey)
                checked: modelData.checked
                onChosen: card.section.chooseFontSize(modelData.value)
            }
        }
    }

    SettingsSheet {
        id: backgroundSheet
        objectName: "chatBackgroundSheet"
        title: I18n.t("settings_chat_background")
        SheetOption {
            objectName: "backgroundSetColour"
            iconAsset: "assets/icons/palette.svg"
            text: I18n.t("settings_chat_background_set_color")
            available: card.section !== null && !card.section.backgroundUploading
            onChosen: {
                backgroundSheet.close()
                colourSheet.openFrom(backgroundRow)
            }
        }
        SheetOption {
            objectName: "backgroundUploadImage"
            iconAsset: "assets/icons/image.svg"
            text: I18n.t("settings_chat_background_upload_image")
            available: card.section !== null && !card.section.backgroundUploading
            onChosen: {
                backgroundSheet.close()
                card.section.uploadBackground()
            }
        }
        SheetOption {
            objectName: "backgroundReset"
            iconAsset: "assets/icons/refresh.svg"
            text: I18n.t("settings_chat_background_reset")
            available: card.section !== null && !card.section.backgroundUploading
            onChosen: card.section.resetBackground()
        }
    }

    SettingsSheet {
        id: colourSheet
        objectName: "chatBackgroundColourSheet"
        handle: false
        title: I18n.t("settings_chat_background_set_color")
        Flow {
            x: Theme.spacingLarge
            width: parent.width - 2 * Theme.spacingLarge
            spacing: 10
            bottomPadding: Theme.spacingSmall
            Repeater {
                model: colourSheet.visible && card.section ? card.section.backgroundSwatches() : []
                delegate: ColorSwatch {
                    required property var modelData
                    size: 36
                    colour: modelData.color
                    selected: modelData.checked
                    markColour: modelData.markColor
                    ringColour: Theme.accent
                    onTapped: card.section.chooseBackgroundColor(modelData.color)
                }
            }
        }
    }
}
